// The common main of every Qt-based test program: offscreen Qt, a fresh VELMORA_HOME for every test (the
// stores are reset into it explicitly), the in-memory credential store, no crash handlers (sanitizers and
// debuggers own the signals).
#include "Services/ConversationStore.h"
#include "sys/UserDefaults.h"
#include "ui/View.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class FreshHome final : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VELMORA_HOME", m_dir->path().toUtf8());
        // The stores keep the home they were made in; a test starts them afresh in its own.
        sys::UserDefaults::standard().reloadForTesting();
        ConversationStore::resetForTesting();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        // Views a test let go of with deleteLater (dismissed alerts, replaced rows) go with that test, not with
        // whichever later test happens to run the event loop, or never. An alert still fading out is deleted
        // only when its animation ends, so the animations end first.
        ui::View::finishAllAnimations();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Nothing queued may land in the folder while it is being removed.
        ConversationStore::flushForTesting();
        sys::UserDefaults::standard().waitForPendingWritesForTesting();
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void setDefault(const char* name, const char* value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

}

int main(int argc, char** argv)
{
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("VELMORA_SCALE", "2");
    setDefault("VELMORA_KEYCHAIN", "memory");
    setDefault("VELMORA_NO_CRASH_HANDLERS", "1");
    setDefault("VELMORA_SOURCE_DIR", VELMORA_TEST_SOURCE_DIR);
    setDefault("VELMORA_BINARY_DIR", VELMORA_TEST_BINARY_DIR);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
