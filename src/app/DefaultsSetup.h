#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Start-up set-up of the bundle's fonts.
class DefaultsSetup
{
public:
    DefaultsSetup() = delete;

    // The bundle's font resources ("fonts/<name>.ttf"), in the order they are registered.
    static inline const QStringList fontNames = {QStringLiteral("segoe-ui-regular"), QStringLiteral("segoeuil")};
    // The family name the screens ask for ("SegoeUI", and "SegoeUI-Light" for the
    // light style, see platform::Fonts), resolved to the fonts above.
    static inline const QString regularFamily = QStringLiteral("SegoeUI");

    // Registers the fonts for this process and makes the two family names above
    // resolve to them. Prints "Font loaded: " and the font's description for each
    // one, or "Failed to load font <name>: <reason>" when the font database refuses
    // it (the next font is tried). A missing or unreadable file answers the message
    // "Failed to load font: <name> from bundle": start-up must stop with it.
    static std::optional<QString> registerFonts();
    static std::optional<QString> registerFonts(const QString& fontsDirectory);
};
