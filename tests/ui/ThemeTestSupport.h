#pragma once
// A program folder of its own for theme tests: theme and language files are written into a
// temporary folder (UTF-16LE with byte-order mark and CR LF, as the program ships them), the
// folder becomes the program folder, and the registry starts empty at scale 1.
#include "core/CFLanguage.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace zyntest {

// A picture of one colour, as the recolouring and drawing tests start from.
inline QImage solid(int width, int height, QRgb argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// The bounding box of the pixels whose alpha is at least minAlpha.
inline QRect inkBox(const QImage& image, int minAlpha = 0x80)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= minAlpha)
                box |= QRect(x, y, 1, 1);
    return box;
}

inline QByteArray utf16File(const QStringList& lines)
{
    QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// The source tree's resources/ folder (the shipped program folder content).
inline QString shippedResources()
{
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    return QString::fromLocal8Bit(source ? source : ".") + QStringLiteral("/resources");
}

// Makes folder the program folder for as long as the guard lives.
class ProgramFolderGuard {
public:
    explicit ProgramFolderGuard(const QString& folder)
    {
        if (const char* old = std::getenv("ZYNCLIENT_DATA")) {
            m_hadOld = true;
            m_old = old;
        }
        setenv("ZYNCLIENT_DATA", folder.toLocal8Bit().constData(), 1);
    }
    ~ProgramFolderGuard()
    {
        if (m_hadOld)
            setenv("ZYNCLIENT_DATA", m_old.c_str(), 1);
        else
            unsetenv("ZYNCLIENT_DATA");
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// The state every test of this suite starts from and leaves behind, as in the program: the
// shipped English language files and the shipped theme, loaded at scale 1.0.
void loadShippedTheme();

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = std::make_unique<ProgramFolderGuard>(m_dir.path());
        RES->clear();
        RES->setScale(1.0f);
    }
    void TearDown() override
    {
        m_folder.reset();
        loadShippedTheme();
    }

    QString folder() const { return m_dir.path(); }
    std::wstring path(const QString& name) const { return (m_dir.path() + "/" + name).toStdWString(); }

    void writeFile(const QString& name, const QStringList& lines) const
    {
        QFile out(m_dir.path() + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(utf16File(lines));
    }
    // Writes the lines as a theme file and loads it.
    void load(const QStringList& lines, const QString& name = QStringLiteral("theme.ini")) const
    {
        writeFile(name, lines);
        RES->loadFile(path(name));
    }
    void saveSheet(const QString& name, const QImage& image) const
    {
        QDir().mkpath(QFileInfo(m_dir.path() + "/" + name).path());
        ASSERT_TRUE(image.save(m_dir.path() + "/" + name, "PNG"));
    }
    // Font roles for the font lookups.
    void loadFontRoles(const QString& family = QStringLiteral("Arial")) const
    {
        QStringList lines;
        for (const char* role : {"FontTitle", "FontBody", "FontButtonTitle", "FontAlphabet", "FontAlphabetBold",
                                 "FontNumber", "FontNumberBold", "FontEditCtrl", "FontToolTip"})
            lines << QStringLiteral("%1 = %2").arg(role, family);
        writeFile(QStringLiteral("lang-common-en.ini"), lines);
        CFLanguage::instance().load("zyn", L"en");
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProgramFolderGuard> m_folder;
};

} // namespace zyntest
