#pragma once

#include <QTabWidget>

// A tab view that draws no background of its own, so the page's shows through.
class CustomTabView : public QTabWidget
{
    Q_OBJECT
public:
    explicit CustomTabView(QWidget* parent = nullptr);
};
