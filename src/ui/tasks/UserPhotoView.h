#pragma once

#include <QPixmap>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

// The signed-in user's photo, round, with the sign-in icon until the photo has
// arrived. The download belongs to the view: it ends with the view, so a photo
// arriving late never touches a view that was replaced.
class UserPhotoView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 maximumPhotoBytes = 2 * 1024 * 1024;
    static constexpr int downloadTimeoutMs = 15000;

    explicit UserPhotoView(QWidget* parent = nullptr);
    ~UserPhotoView() override;

    // Only https, or http to this machine (the local service stand-in).
    static bool isAllowedPhotoUrl(const QUrl& url);

    // Starts the download; a refused URL keeps the placeholder.
    void load(const QUrl& url);
    bool hasPhoto() const { return m_hasPhoto; }
    // The download in progress, if any (tests).
    QNetworkReply* pendingReply() const { return m_reply; }

signals:
    // The download ended, with the photo shown or the placeholder kept.
    void loadFinished(bool photoShown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    QPixmap m_pixmap;
    bool m_hasPhoto = false;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_data;
};
