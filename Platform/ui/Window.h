#pragma once

#include "ui/View.h"

#include <memory>

namespace ui {

class ViewController;

// The application's one window: a top-level view, 320 × 568 points unless told otherwise, resizable,
// drawn at the screen's density. Its root view controller's view fills it and follows its size. The
// window's activation drives the application state. Alerts and action sheets are laid over it.
class Window final : public View {
    Q_OBJECT
public:
    explicit Window(const QRectF& frame = QRectF(0, 0, 320, 568));
    ~Window() override;

    ViewController* rootViewController() const { return m_root.get(); }
    // The old root's view leaves and the new one's fills the window (appearing when the window is shown).
    void setRootViewController(std::unique_ptr<ViewController> controller);

    // Becomes the application's key window and is shown on screen.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void layoutSubviews() override;

private:
    void reportState();
    void keepFocusOnActivation();

    std::unique_ptr<ViewController> m_root;
    bool m_appeared { false };
};

}
