#pragma once

#include "ui/View.h"

#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

namespace ui {

// Runs the view animations: records the frame and alpha changes made inside an animation block and moves
// each view's presentation from the old to the new value on a timer. While an animation runs, the views it
// moves take no touches (they go to what lies behind) unless it was started to allow user interaction.
// Internal to the view layer.
class ViewAnimator final : public QObject {
    Q_OBJECT
public:
    static ViewAnimator& shared();

    // Hooks of View, called before a model value changes and when a view goes away.
    static void frameWillChange(View* view);
    static void alphaWillChange(View* view);
    static void viewDestroyed(View* view);

    struct Config {
        double duration { 0.2 };
        double delay { 0.0 };
        AnimationCurve curve { AnimationCurve::EaseInOut };
        bool fromCurrentState { false };
        bool allowsUserInteraction { false };
        std::function<void(bool)> completion;
        // Named animations.
        QString name;
        std::function<void(const QString&, bool)> didStop;
    };
    void begin(Config config);
    Config* top();
    void commit();

    void finishAll();
    void setCompleteAtOnce(bool atOnce) { m_atOnce = atOnce; }
    int runningCount() const { return int(m_tracks.size()); }

private:
    enum class Property { Frame, Alpha };
    struct Group {
        std::function<void(bool)> completion;
        int liveTracks { 0 };
        bool finished { true };
    };
    struct Recorded {
        QPointer<View> view;
        Property property;
        QRectF oldFrame;
        QRectF shownFrame;
        double oldAlpha { 1.0 };
        double shownAlpha { 1.0 };
    };
    struct Pending {
        Config config;
        std::vector<Recorded> recorded;
        QHash<QPair<const View*, int>, size_t> index;
    };
    struct Track {
        QPointer<View> view;
        const View* key { nullptr };
        Property property;
        QRectF fromFrame, toFrame;
        double fromAlpha { 1.0 }, toAlpha { 1.0 };
        double start { 0.0 };
        double duration { 0.0 };
        QEasingCurve curve;
        bool holdsTouches { false };
        std::shared_ptr<Group> group;
    };

    ViewAnimator();
    void willChange(View* view, Property property);
    void cancelTrack(const View* key, Property property);
    void endTrack(size_t index, bool finished);
    void trackDone(const std::shared_ptr<Group>& group, bool finished);
    void apply(Track& track, double progress);
    void tick();
    void scheduleFlush();
    void flushCompletions();

    std::vector<Pending> m_stack;
    std::vector<Track> m_tracks;
    std::vector<std::pair<std::function<void(bool)>, bool>> m_completions;
    QTimer m_timer;
    bool m_flushScheduled { false };
    bool m_atOnce { false };
};

}
