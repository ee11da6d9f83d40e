/*
 * Loads each font listed in fontNames from a directory into the application's font database. A
 * file that cannot be opened, is empty or does not parse ends the loop with a message for the
 * caller, while a font that only the database refuses is printed and passed over. So nullopt means
 * that no file was fatal, not that every font was registered.
 */
#include "app/DefaultsSetup.h"

#include "platform/Bundle.h"
#include "platform/Console.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

std::optional<QString> DefaultsSetup::registerFonts()
{
    return registerFonts(platform::Bundle::resourceDirectory() + "/fonts");
}

std::optional<QString> DefaultsSetup::registerFonts(const QString& fontsDirectory)
{
    for (const QString& name : fontNames) {
        const QString fatal = QStringLiteral("Failed to load font: %1 from bundle").arg(name);
        QFile file(fontsDirectory + "/" + name + ".ttf");
        if (!file.open(QIODevice::ReadOnly))
            return fatal;
        const QByteArray data = file.readAll();
        // Parsed apart from the database, which tells a broken file from a database refusal.
        const QRawFont font(data, 12);
        if (data.isEmpty() || !font.isValid())
            return fatal;
        platform::Console::print(QStringLiteral("Font loaded: %1 %2 (%3.ttf)").arg(font.familyName(), font.styleName(), name));

        // A refusal gives -1, handled below like an id without families.
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            platform::Console::print(
                QStringLiteral("Failed to load font %1: the font database refused %2").arg(name, file.fileName()));
            continue;
        }
        // The light face is a style of the same family: "SegoeUI-Light" finds it
        // as family "SegoeUI", style "Light".
        if (!QFont::substitutes(regularFamily).contains(families.first()))
            QFont::insertSubstitution(regularFamily, families.first());
    }
    return std::nullopt;
}
