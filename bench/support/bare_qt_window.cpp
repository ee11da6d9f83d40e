// The floor the program's start-up is measured against: a bare Qt Widgets
// window of the main window's size, shown and left running. With "--text" it
// also has a menu bar with one menu and a line of text, so that it pays for
// the font machinery as every window with words in it does.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Bare Qt window");
    if (app.arguments().contains("--text")) {
        window.menuBar()->addMenu("File");
        window.setCentralWidget(new QLabel("A line of text"));
    }
    window.resize(1024, 728);
    window.show();
    return QApplication::exec();
}
