/*
 * Resolves bundled files and program paths; resourcePath() builds on resourceDirectory(), which
 * looks at the disk again on each call.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::Bundle {

QString identifier()
{
    return QStringLiteral("com.quillmere.app");
}

QString resourceDirectory()
{
    // A settings folder there marks an installed tree; without one the source tree's resources are
    // used.
    const QString installed = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/quillmere");
    if (QFileInfo(installed + "/settings").isDir())
        return QDir::cleanPath(installed);
    return QStringLiteral(QUILLMERE_SOURCE_DIR "/resources");
}

QString resourcePath(const QString& relativeName)
{
    const QString path = resourceDirectory() + "/" + relativeName;
    return QFileInfo::exists(path) ? path : QString();
}

QString applicationPath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace platform::Bundle
