// zyn_theme_generator <text sources> <resources folder> [--check]
// Writes the theme and language files and the image sheets into the resources folder, or with
// --check reports the files that differ from what it would write (exit code 1).
#include "ThemeGenerator.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    bool check = args.removeAll(QStringLiteral("--check")) > 0;
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zyn_theme_generator <text sources> <resources folder> [--check]\n");
        return 2;
    }
    themegen::Generated generated;
    QString error;
    if (!themegen::generate(args[1], generated, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (check) {
        QStringList differences = themegen::compare(generated, args[2]);
        for (const QString& name : differences)
            std::fprintf(stderr, "%s differs from its generator; run the target zyn_theme_sheets\n", qPrintable(name));
        return differences.isEmpty() ? 0 : 1;
    }
    if (!themegen::write(generated, args[2], &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    return 0;
}
