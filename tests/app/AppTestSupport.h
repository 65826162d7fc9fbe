#pragma once
// Shared pieces of the shell's tests: a profile over a private user folder with a fixed cipher
// key, and a message-box sink that records what the shell shows.
#include "app/shell/CClientProfile.h"
#include "core/CFMessageBox.h"
#include "support/UiTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zyntest
{

// Loads the shipped theme and English texts at a scale (the suite starts at 1.0).
void loadShellTheme(float scale);

// The key of the golden files: Blowfish keyed with "TESTKEY1".
inline constexpr const char* kTestCipherKey = "TESTKEY1ABCD";

class RecordingMessageBoxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t style) override
    {
        texts.push_back(text);
        styles.push_back(style);
        if (answers.empty())
            return kMessageBoxIdOk;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::wstring> texts;
    std::vector<std::uint32_t> styles;
    std::deque<int> answers; // given in order; OK once they run out
};

// A user folder of its own (profile.ini lives there), a profile over it and recorded message boxes.
class ShellTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        m_folder = QString::fromLocal8Bit(qgetenv("ZYNCLIENT_HOME")) + "/";
        profile_ = std::make_unique<CClientProfile>(L"/nonexistent/", m_folder.toStdWString());
        profile_->setCipherKey(kTestCipherKey);
        CClientProfile::setInstance(profile_.get());
        boxes = std::make_shared<RecordingMessageBoxes>();
        setMessageBoxSink(boxes);
    }
    void TearDown() override
    {
        setMessageBoxSink(nullptr);
        CClientProfile::setInstance(nullptr);
        profile_.reset();
        UserFolderTest::TearDown();
    }

    CClientProfile& clientProfile() { return *profile_; }
    QString folder() const { return m_folder; }
    QByteArray readBytes(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeBytes(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QString fixture(const QString& name)
    {
        return QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR")) + "/tests/fixtures/app/" + name;
    }

    std::shared_ptr<RecordingMessageBoxes> boxes;

private:
    QString m_folder;
    std::unique_ptr<CClientProfile> profile_;
};

inline QByteArray utf16Lines(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        const QString text = line + QStringLiteral("\r\n");
        for (QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    }
    return bytes;
}

} // namespace zyntest
