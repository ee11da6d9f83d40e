#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A named-notification centre: observers register for a name and are called
// synchronously, in registration order, on the thread that posts.
class NotificationCenter
{
public:
    using Handler = std::function<void(const QVariant& object)>;

    // Keeps an observation alive; destroying or resetting it removes the observer.
    class Token
    {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&&) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();
        void reset();
        bool isActive() const { return static_cast<bool>(m_entry); }

    private:
        friend class NotificationCenter;
        struct Entry;
        explicit Token(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        std::shared_ptr<Entry> m_entry;
    };

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Token addObserver(const QString& name, Handler handler);
    void post(const QString& name, const QVariant& object = {});
    int observerCount(const QString& name) const;

private:
    std::vector<std::weak_ptr<Token::Entry>> m_entries;
};

struct NotificationCenter::Token::Entry
{
    QString name;
    Handler handler;
    bool removed = false;
};

} // namespace platform
