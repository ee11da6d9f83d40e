#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace platform {

// A registry from controller identifier to a factory of that controller. The
// "Main" storyboard is filled once at start-up; screens instantiate controllers
// from it by identifier, each call making a new instance.
class Storyboard
{
public:
    using Factory = std::function<std::unique_ptr<QWidget>()>;

    // The process's storyboard of that name, created empty on first use.
    static Storyboard& named(const QString& name);

    explicit Storyboard(QString name) : m_name(std::move(name)) {}
    Storyboard(const Storyboard&) = delete;
    Storyboard& operator=(const Storyboard&) = delete;

    const QString& name() const { return m_name; }

    // Registers (or replaces) the factory of an identifier.
    void registerController(const QString& identifier, Factory factory);
    bool contains(const QString& identifier) const;
    QStringList identifiers() const;

    // A new controller, or nullptr when the identifier is unknown or its factory made none.
    std::unique_ptr<QWidget> instantiateController(const QString& identifier) const;

    // The controller a container shows first.
    void setInitialControllerIdentifier(const QString& identifier) { m_initial = identifier; }
    const QString& initialControllerIdentifier() const { return m_initial; }

private:
    QString m_name;
    QString m_initial;
    std::map<QString, Factory> m_factories;
};

} // namespace platform
