#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

// The content area: shows one page controller at a time.
class ContentManagerViewController : public QWidget
{
    Q_OBJECT
public:
    // Starts with the given page (the storyboard's first page), if any.
    explicit ContentManagerViewController(std::unique_ptr<QWidget> initialPage = nullptr, QWidget* parent = nullptr);

    QWidget* currentViewController() const { return m_current; }
    // Replaces the page on show; the replaced one is deleted.
    void setContent(std::unique_ptr<QWidget> page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_current;
};
