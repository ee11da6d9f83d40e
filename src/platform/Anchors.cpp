/*
 * Positions a widget from anchors: edges, centres or sizes tied to its superview, to another view
 * or to a constant. Each anchored view owns one hidden child object that stores its anchors and
 * filters the events of the view, its superview and the target views. When one of these changes,
 * the child solves each axis separately and sets the view's geometry. The public functions find or
 * create that child, change its list and apply the result at once.
 */
#include "platform/Anchors.h"

#include <QEvent>

#include <cmath>
#include <optional>

namespace platform {

namespace {

using Attribute = Anchor::Attribute;

// Finds the set again among the view's direct children. AnchorSet declares no meta-object of its
// own, so this name is what identifies it and no other child may use it.
const char* const kAnchorSetName = "_quillmere_anchors";

// The anchors of one view; a child object of the view, so it goes with it.
class AnchorSet : public QObject
{
public:
    explicit AnchorSet(QWidget* view) : QObject(view), m_view(view)
    {
        setObjectName(kAnchorSetName);
        view->installEventFilter(this);
    }

    std::vector<Anchor> anchors;

    // Must run after anchors are added, or a change in a new target would go unnoticed. Targets
    // already in the list are skipped, so repeated calls do not make it grow.
    void watchTargets()
    {
        for (const Anchor& a : anchors) {
            QWidget* target = a.target ? a.target.data() : nullptr;
            if (target && !m_watched.contains(target)) {
                target->installEventFilter(this);
                m_watched.append(target);
            }
        }
        watchParent();
    }

    void clear()
    {
        anchors.clear();
        // The superview keeps its filter although the list forgets it. That does no harm: with no
        // anchors apply() returns at once, and installing the same filter again does not make it
        // run twice.
        for (const auto& w : m_watched) {
            if (w && w != m_view->parentWidget())
                w->removeEventFilter(this);
        }
        m_watched.clear();
    }

    void apply()
    {
        // Reading the size hint or setting the geometry can raise events that lead back here; the
        // flag stops that recursion.
        if (m_applying || anchors.empty())
            return;
        QWidget* parent = m_view->parentWidget();
        if (!parent)
            return;
        m_applying = true;
        const QRect current = m_view->geometry();
        // The size hint only for an axis the anchors leave open: a hint may lay out text.
        std::optional<QSize> hint;
        // Asks for the hint at most once for both axes. A QSize is valid only when neither side is
        // negative, so a hint of (-1, 20) keeps the current size on both axes.
        auto natural = [&](bool horizontal) {
            if (!hint)
                hint = m_view->sizeHint();
            if (horizontal)
                return hint->isValid() && hint->width() >= 0 ? hint->width() : current.width();
            return hint->isValid() && hint->height() >= 0 ? hint->height() : current.height();
        };
        const auto [x, w] = solve(parent, true, current.x(), natural);
        const auto [y, h] = solve(parent, false, current.y(), natural);
        // Anchors that cross give a negative length, such as left 100 and right 80, which becomes
        // 0 here.
        const QRect frame(x, y, std::max(0, w), std::max(0, h));
        // Skipping an unchanged frame lets chains of views anchored to each other come to rest.
        if (frame != current)
            m_view->setGeometry(frame);
        m_applying = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (watched == m_view) {
            // Anchors without a target refer to the superview, so a new one must be watched and
            // the frame solved again.
            if (type == QEvent::ParentChange) {
                watchParent();
                apply();
            } else if (type == QEvent::LayoutRequest || type == QEvent::Polish) {
                apply();
            }
        } else if (type == QEvent::LayoutRequest && watched == m_view->parentWidget()) {
            apply(); // a child's size hint may have changed
        } else if (type == QEvent::Resize || type == QEvent::Move) {
            // The superview's own move changes nothing inside it.
            if (!(watched == m_view->parentWidget() && type == QEvent::Move))
                apply();
        }
        // The filter only observes; the watched widget still gets its event.
        return false;
    }

private:
    void watchParent()
    {
        QWidget* parent = m_view->parentWidget();
        if (parent && !m_watched.contains(parent)) {
            parent->installEventFilter(this);
            m_watched.append(parent);
        }
    }

    // The value of an attribute of the superview or another view, in the superview's coordinates.
    static double valueOf(QWidget* parent, QWidget* target, Attribute attribute)
    {
        QRectF r;
        // The superview measures from its own origin, so its left and top are 0 wherever it lies
        // in its window.
        if (!target || target == parent) {
            r = QRectF(QPointF(0, 0), QSizeF(parent->size()));
        } else if (target->parentWidget() == parent) {
            r = QRectF(target->geometry());
        } else {
            // The target has another parent, so its origin goes through global coordinates to
            // become comparable.
            const QPoint origin = parent->mapFromGlobal(target->mapToGlobal(QPoint(0, 0)));
            r = QRectF(QPointF(origin), QSizeF(target->size()));
        }
        switch (attribute) {
        case Attribute::Left:
            return r.left();
        case Attribute::Right:
            return r.left() + r.width();
        case Attribute::Top:
            return r.top();
        case Attribute::Bottom:
            return r.top() + r.height();
        case Attribute::CenterX:
            return r.left() + r.width() / 2;
        case Attribute::CenterY:
            return r.top() + r.height() / 2;
        case Attribute::Width:
            return r.width();
        case Attribute::Height:
            return r.height();
        }
        return 0;
    }

    // Solves one axis and returns position and length. If an attribute occurs more than once, the
    // last anchor wins.
    template<typename NaturalSize>
    std::pair<int, int> solve(QWidget* parent, bool horizontal, int currentPos, NaturalSize naturalSize) const
    {
        const Attribute lead = horizontal ? Attribute::Left : Attribute::Top;
        const Attribute trail = horizontal ? Attribute::Right : Attribute::Bottom;
        const Attribute centre = horizontal ? Attribute::CenterX : Attribute::CenterY;
        const Attribute extent = horizontal ? Attribute::Width : Attribute::Height;
        std::optional<double> start, end, middle, size;
        for (const Anchor& a : anchors) {
            // A null pointer alone would read as the superview in valueOf(), so hasTarget tells a
            // deleted target from none given.
            if (a.hasTarget && a.target.isNull())
                continue; // the other view is gone
            const double value = a.constant ? a.offset : valueOf(parent, a.target.data(), a.targetAttribute) + a.offset;
            if (a.attribute == lead)
                start = value;
            else if (a.attribute == trail)
                end = value;
            else if (a.attribute == centre)
                middle = value;
            else if (a.attribute == extent)
                size = value;
        }
        double length = 0;
        // An explicit size comes first, then any two of start, end and middle: left 10 and centre
        // 60 give 2 * (60 - 10) = 100. The natural size is asked for last, as it can be costly.
        if (size)
            length = *size;
        else if (start && end)
            length = *end - *start;
        else if (start && middle)
            length = 2 * (*middle - *start);
        else if (end && middle)
            length = 2 * (*end - *middle);
        else
            length = naturalSize(horizontal);
        double pos = currentPos;
        // Start outranks end, and end outranks middle. With left 10, right 190 and width 50 the
        // view lies at 10 with length 50, and the right anchor has no effect.
        if (start)
            pos = *start;
        else if (end)
            pos = *end - length;
        else if (middle)
            pos = *middle - length / 2;
        // Rounds both edges instead of the length, so neighbours meet without a gap: position 33.3
        // and length 33.3 give 33 and 67 - 33 = 34, and a view starting at 66.6 also begins at 67.
        const int p = int(std::lround(pos));
        return {p, int(std::lround(pos + length)) - p};
    }

    QWidget* m_view;
    // Guarded pointers, since a target may be deleted before this view; its entry then turns null.
    QList<QPointer<QWidget>> m_watched;
    bool m_applying = false;
};

AnchorSet* findSet(const QWidget* view)
{
    return view ? view->findChild<AnchorSet*>(kAnchorSetName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

namespace Anchors {

// Adds to the anchors already there; use remake() to replace them. A null view is ignored.
void make(QWidget* view, const std::vector<Anchor>& anchors)
{
    if (!view)
        return;
    AnchorSet* set = findSet(view);
    if (!set)
        set = new AnchorSet(view);
    set->anchors.insert(set->anchors.end(), anchors.begin(), anchors.end());
    set->watchTargets();
    set->apply();
}

void remake(QWidget* view, const std::vector<Anchor>& anchors)
{
    removeAll(view);
    make(view, anchors);
}

// The view keeps its last geometry, and the emptied set stays for the next make().
void removeAll(QWidget* view)
{
    if (AnchorSet* set = findSet(view))
        set->clear();
}

void pinEdges(QWidget* view, double inset)
{
    // Offsets are added to the edge, so right and bottom need a negative one: inset 8 in a
    // superview 200 wide gives 8 to 192.
    make(view, {Anchor::left(inset), Anchor::top(inset), Anchor::right(-inset), Anchor::bottom(-inset)});
}

std::vector<Anchor> anchors(const QWidget* view)
{
    const AnchorSet* set = findSet(view);
    return set ? set->anchors : std::vector<Anchor>{};
}

// For changes that none of the watched events report.
void apply(QWidget* view)
{
    if (AnchorSet* set = findSet(view))
        set->apply();
}

} // namespace Anchors
} // namespace platform
