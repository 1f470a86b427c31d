#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Watches the mouse presses on its view and the view's subviews (a click stands for a touch) and calls its
// actions when it recognises its gesture. It only watches: a view's own mouse handling goes on as before,
// except that once a recogniser that cancels touches in its view has recognised, the rest of that touch
// reaches the view under the mouse as a release far outside it (the touch is cancelled). A view owns its
// recognisers (View::addGestureRecognizer). Main thread only.
class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(GestureRecognizer*)>;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    void addAction(Action action);
    View* view() const { return m_view; }
    GestureState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // On by default.
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }

    // Where the touch is (or was last), in the coordinates of `view` (the recogniser's view when null).
    QPointF locationInView(const QWidget* view = nullptr) const;

    // Test seam: a touch that is still down has now been held for `seconds`.
    static void holdActiveTouchForTesting(double seconds);

protected:
    // Touch steps, with the location in the recogniser's view.
    virtual void touchBegan(const QPointF& location) = 0;
    virtual void touchMoved(const QPointF& location) = 0;
    virtual void touchEnded(const QPointF& location) = 0;
    virtual void touchCancelled();
    virtual void touchHeld(double /*seconds*/) { }
    // Whether a touch that starts on `target` (this view or a subview) concerns this recogniser.
    virtual bool acceptsTouchOn(const QWidget* target) const;

    // Sets the state and, for every state but Failed and Possible, calls the actions.
    void setState(GestureState state);
    QPointF startLocation() const { return m_start; }

private:
    friend class View;
    friend class GestureDispatcher;
    void attachToView(View* view);
    void resetForNextTouch();

    View* m_view { nullptr };
    std::vector<Action> m_actions;
    GestureState m_state { GestureState::Possible };
    bool m_enabled { true };
    bool m_cancelsTouchesInView { true };
    QPointF m_start;
    QPointF m_location;
};

}
