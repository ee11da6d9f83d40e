#include <QApplication>

#include "services/RealmManager.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    QApplication::setDesktopFileName("quillmere");
    RealmManager::shared();
    return QApplication::exec();
}
