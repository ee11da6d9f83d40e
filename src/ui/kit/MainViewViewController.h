#pragma once

#include <QWidget>

// The base of the main pages: a background view behind everything the page adds,
// in the theme background colour, chosen again at every layout pass so the page
// follows a change of appearance.
class MainViewViewController : public QWidget
{
    Q_OBJECT
public:
    explicit MainViewViewController(QWidget* parent = nullptr);

    QWidget* backgroundView() const { return m_backgroundView; }

protected:
    // "#1C2021" in dark mode, "#F5F7F8" in light mode.
    virtual void applyThemeBackground();
    bool event(QEvent* event) override;

private:
    QWidget* m_backgroundView = nullptr;
};
