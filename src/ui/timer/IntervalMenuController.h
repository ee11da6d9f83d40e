#pragma once

#include <QWidget>

// The content controller of the alternative menu-bar design: it has no content
// of its own.
class IntervalMenuController : public QWidget
{
    Q_OBJECT

public:
    explicit IntervalMenuController(QWidget* parent = nullptr) : QWidget(parent) {}
};
