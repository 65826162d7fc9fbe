#pragma once
// Builds the program folder's theme and language files: the hand-written text sources (UTF-8,
// LF) become the shipped UTF-16LE files with a byte-order mark and CR LF, and the image sheets
// are painted here, together with "resourceImages.ini" that cuts them into named images and
// boxes. Nothing in resources/ is edited by hand.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <map>

namespace themegen {

struct Generated {
    std::map<QString, QByteArray> textFiles; // path relative to resources/ -> bytes
    std::map<QString, QImage> sheets;        // path relative to resources/ -> picture
};

// Builds everything from the text sources in textFolder; errors go to *error.
bool generate(const QString& textFolder, Generated& out, QString* error);

// Writes what was built under resourcesFolder.
bool write(const Generated& generated, const QString& resourcesFolder, QString* error);

// The generated files that resourcesFolder lacks or holds differently: text files byte for byte,
// sheets up to anti-aliasing noise (sheetsAgree).
QStringList compare(const Generated& generated, const QString& resourcesFolder);

// Text in the shipped encoding: UTF-16LE, byte-order mark, CR LF line ends.
QByteArray toShippedText(const QString& text);

} // namespace themegen
