// SPDX-License-Identifier: GPL-3.0-or-later
// The baselines of the start-up benchmark: a bare Qt main window the size of
// Pelmora's, shown until the benchmark ends the process; with --with-text,
// the least window with text: a menu bar of two menus and one label.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    if (argc > 1 && std::strcmp(argv[1], "--with-text") == 0) {
        w.menuBar()->addMenu("&File")->addAction("E&xit");
        w.menuBar()->addMenu("&Help")->addAction("&About");
        w.setCentralWidget(new QLabel("Price = 1.08345"));
    }
    w.resize(356, 508);
    w.show();
    return app.exec();
}
