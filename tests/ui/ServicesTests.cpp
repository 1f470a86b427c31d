/*
 * Tests for the system-service wrappers: the pasteboard, the photo picker, the share sheet and
 * local notifications. Each test puts a testing hook in place of the user's answer. The Services
 * fixture gives every test a key window whose root view controller presents the picker or sheet.
 * TearDown clears each hook and finishes pending animations before the window is freed.
 */
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/ActivityViewController.h"
#include "ui/Application.h"
#include "ui/ImagePickerController.h"
#include "ui/LocalNotification.h"
#include "ui/Pasteboard.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(Pasteboard, ClipboardTextAndTheRecordingMemoryPasteboard)
{
    auto& pasteboard = ui::Pasteboard::general();
    pasteboard.setString(QStringLiteral("从剪贴板 {\"version\":1}"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("从剪贴板 {\"version\":1}"));

    // In memory mode the pasteboard reads as null at first and records every write, the empty one
    // included.
    pasteboard.useMemoryForTesting(true);
    EXPECT_TRUE(pasteboard.string().isNull());
    pasteboard.setString(QStringLiteral("a"));
    pasteboard.setString(QString());
    EXPECT_EQ(pasteboard.writtenForTesting(), QStringList({ "a", "" }));
    EXPECT_EQ(pasteboard.string(), QString());
    // It is switched back off so the reference from general() is not left in memory mode.
    pasteboard.useMemoryForTesting(false);
}

// Records which callback came and the picked bitmap size (empty when no original image arrives).
// It dismisses the picker in both cases, which is why each round ends with nothing presented.
class Picker final : public QObject, public ui::ImagePickerControllerDelegate {
public:
    QStringList calls;
    QSize size;
    void didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::PickedMedia& media) override
    {
        calls << "picked";
        size = media.originalImage ? media.originalImage->bitmap().size() : QSize();
        picker->dismissViewController(true);
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController* picker) override
    {
        calls << "cancel";
        picker->dismissViewController(true);
    }
};

class Services : public testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<ui::Window>();
        m_window->setRootViewController(std::make_unique<ui::ViewController>());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Empty hooks leave no answer behind for a later test.
        ui::ImagePickerController::setSourceForTesting({});
        ui::ActivityViewController::setHandlerForTesting({});
        ui::LocalNotifications::setDeliveryForTesting({});
        ui::testing::finishAnimations();
        m_window.reset();
    }
    ui::ViewController* root() { return m_window->rootViewController(); }
    std::unique_ptr<ui::Window> m_window;
};

TEST_F(Services, PhotoPickerHandsOverTheDecodedPictureOrACancel)
{
    QString png = QDir(test::home()).filePath("photo.png");
    QImage(40, 30, QImage::Format_RGB32).save(png);
    QString broken = QDir(test::home()).filePath("broken.jpg");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Bytes that decode to no picture end in a cancel, not a pick.
    file.write("not a picture");
    file.close();
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));

    // A 36-megapixel photo needs more than the image reader's own 128 MB default; it is within our bound.
    QString large = QDir(test::home()).filePath("large.jpg");
    {
        QImage photo(6000, 6000, QImage::Format_RGB32);
        photo.fill(QColor(200, 120, 40));
        ASSERT_TRUE(photo.save(large, "JPEG", 50));
    }

    struct Case {
        std::optional<QString> path;
        QString call;
        qint64 maximumPixels;
        QSize size;
    };
    // The bound comes from a freshly made controller's default.
    const qint64 bound = ui::ImagePickerController().maximumPixelCount();
    // The last case allows 1199 pixels, one fewer than the 40 × 30 PNG has, so the decode is
    // refused and reported as a cancel.
    const Case cases[] = {
        { png, "picked", bound, QSize(40, 30) },
        { std::nullopt, "cancel", bound, {} },
        { broken, "cancel", bound, {} },
        { large, "picked", bound, QSize(6000, 6000) },
        { png, "cancel", 40 * 30 - 1, {} }, // more pixels than allowed: not decoded
    };
    for (const Case& c : cases) {
        // The hook answers with the case's path, or with nullopt as a user who backs out.
        ui::ImagePickerController::setSourceForTesting([&](ui::ImagePickerController::Answer answer) { answer(c.path); });
        Picker delegate;
        auto picker = std::make_unique<ui::ImagePickerController>();
        picker->setMaximumPixelCount(c.maximumPixels);
        picker->setDelegate(&delegate);
        root()->presentViewController(std::move(picker), true);
        ui::testing::finishAnimations();
        EXPECT_EQ(ui::ImagePickerController::timesShownForTesting(), 1);
        // Decoding finishes later, so the test waits for the delegate instead of checking at once.
        ASSERT_TRUE(test::waitUntil([&] { return !delegate.calls.isEmpty(); }, 10)) << c.call.toStdString();
        EXPECT_EQ(delegate.calls, QStringList({ c.call }));
        if (c.call == "picked") {
            EXPECT_EQ(delegate.size, c.size);
        }
        ui::testing::finishAnimations();
        EXPECT_EQ(root()->presentedViewController(), nullptr);
    }
}

TEST_F(Services, ShareSheetSavesACopyAndReportsHowItWent)
{
    QString source = QDir(test::home()).filePath("Brisvale_export_1.json");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\":1}");
    file.close();
    QString target = QDir(test::home()).filePath("copy.json");

    for (bool save : { true, false }) {
        // The handler checks that the sheet offers exactly the source file. It then answers with
        // the copy's path when saving, or nullopt when not.
        ui::ActivityViewController::setHandlerForTesting([&](const QList<QUrl>& items, ui::ActivityViewController::Answer answer) {
            EXPECT_EQ(items, QList<QUrl>({ QUrl::fromLocalFile(source) }));
            answer(save ? std::optional<QString>(target) : std::nullopt);
        });
        std::optional<bool> completed;
        auto sheet = std::make_unique<ui::ActivityViewController>(QList<QUrl> { QUrl::fromLocalFile(source) });
        sheet->setCompletionHandler([&](const QString&, bool done) { completed = done; });
        root()->presentViewController(std::move(sheet), true);
        ui::testing::finishAnimations();
        ASSERT_TRUE(test::waitUntil([&] { return completed.has_value(); }, 10));
        // The completion flag matches whether a path came back.
        EXPECT_EQ(*completed, save);
        EXPECT_EQ(ui::ActivityViewController::sharedForTesting().size(), 1);
        EXPECT_EQ(root()->presentedViewController(), nullptr);
    }
    // The save round wrote the copy, and the later round without a path left it holding the
    // source's bytes.
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("{\"version\":1}"));
}

TEST_F(Services, LocalNotificationsFireAtTheirDateAndSetTheBadgeWhenNotActive)
{
    QList<QString> bodies;
    ui::LocalNotifications::setDeliveryForTesting([&](const ui::LocalNotification& n) { bodies << n.alertBody; });
    auto& app = ui::Application::shared();
    // In the background the notification is delivered at once, and its badge number is applied to
    // the icon.
    app.setApplicationStateForTesting(ui::ApplicationState::Background);
    app.setIconBadgeNumber(0);
    ui::LocalNotification now;
    now.fireDate = sys::Clock::now();
    now.alertBody = QStringLiteral("AI 回复完成");
    now.alertAction = QStringLiteral("查看");
    now.applicationIconBadgeNumber = 1;
    app.scheduleLocalNotification(now);
    EXPECT_EQ(bodies, QList<QString>({ "AI 回复完成" }));
    EXPECT_EQ(app.iconBadgeNumber(), 1);

    // Active: shown, but the badge stays.
    app.setApplicationStateForTesting(ui::ApplicationState::Active);
    app.setIconBadgeNumber(0);
    app.scheduleLocalNotification(now);
    EXPECT_EQ(app.iconBadgeNumber(), 0);

    // Later: fires when the clock gets there.
    sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc());
    ui::LocalNotification later;
    later.fireDate = sys::Clock::now().addSecs(60);
    later.alertBody = QStringLiteral("later");
    ui::LocalNotifications::schedule(later);
    // After draining, only the two earlier bodies are there; the later one is not yet due.
    test::drainMainQueue();
    EXPECT_EQ(bodies.size(), 2);
    // Advancing 61 seconds passes the fire date, and delivery follows asynchronously.
    sys::Clock::advanceForTesting(61);
    EXPECT_TRUE(test::waitUntil([&] { return bodies.size() == 3; }, 5));
    sys::Clock::restoreForTesting();
    EXPECT_EQ(ui::LocalNotifications::firedForTesting().size(), 3);
}

}
