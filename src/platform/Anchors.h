#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace platform {

// A tiny anchor layout over widget geometry. An anchor ties one attribute of a
// view (an edge, its centre or its size) to an attribute of its superview or of
// another view, plus an offset in points; a size may also be a constant. The
// view's frame follows whenever the superview or an anchored view changes.
//
//   Anchors::make(label, {Anchor::top(20), Anchor::centerX()});
//   Anchors::make(button, {Anchor::top(10), Anchor::right(-10), Anchor::width(24), Anchor::height(24)});
//   Anchors::make(note, {Anchor::top(8).to(label, Anchor::Attribute::Bottom), Anchor::left(0).to(label)});
//
// Along each axis two of (leading edge, trailing edge, centre, size) decide the
// frame; a missing size is the view's size hint. A later anchor of an attribute
// replaces an earlier one.
struct Anchor
{
    enum class Attribute { Left, Right, Top, Bottom, CenterX, CenterY, Width, Height };

    Attribute attribute;
    Attribute targetAttribute;
    QPointer<QWidget> target; // the superview when null
    double offset = 0;
    bool constant = false; // Width/Height: the offset itself is the size
    bool hasTarget = false; // the target was given (and may since have gone)

    static Anchor left(double offset = 0) { return {Attribute::Left, Attribute::Left, nullptr, offset}; }
    static Anchor right(double offset = 0) { return {Attribute::Right, Attribute::Right, nullptr, offset}; }
    static Anchor top(double offset = 0) { return {Attribute::Top, Attribute::Top, nullptr, offset}; }
    static Anchor bottom(double offset = 0) { return {Attribute::Bottom, Attribute::Bottom, nullptr, offset}; }
    static Anchor centerX(double offset = 0) { return {Attribute::CenterX, Attribute::CenterX, nullptr, offset}; }
    static Anchor centerY(double offset = 0) { return {Attribute::CenterY, Attribute::CenterY, nullptr, offset}; }
    static Anchor width(double points) { return {Attribute::Width, Attribute::Width, nullptr, points, true}; }
    static Anchor height(double points) { return {Attribute::Height, Attribute::Height, nullptr, points, true}; }
    // Width/height equal to the superview's plus an offset.
    static Anchor matchWidth(double offset = 0) { return {Attribute::Width, Attribute::Width, nullptr, offset}; }
    static Anchor matchHeight(double offset = 0) { return {Attribute::Height, Attribute::Height, nullptr, offset}; }

    // The same anchor against another view's attribute (by default the same one).
    Anchor to(QWidget* other) const { return to(other, attribute); }
    Anchor to(QWidget* other, Attribute otherAttribute) const
    {
        Anchor a = *this;
        a.target = other;
        a.hasTarget = true;
        a.targetAttribute = otherAttribute;
        a.constant = false;
        return a;
    }
};

namespace Anchors {

// Adds the anchors to those the view already has.
void make(QWidget* view, const std::vector<Anchor>& anchors);
// Drops every anchor made for the view, then makes these.
void remake(QWidget* view, const std::vector<Anchor>& anchors);
void removeAll(QWidget* view);
// The four edges of the view on the superview's, inset by the points given.
void pinEdges(QWidget* view, double inset = 0);
// The anchors the view has now.
std::vector<Anchor> anchors(const QWidget* view);
// Lays the view out now (it is also done on every change it follows).
void apply(QWidget* view);

} // namespace Anchors
} // namespace platform
