// The class side of ComposerView: the input bar's persistent modes.
#include "Views/ComposerView.h"

#include "Controllers/SettingsViewController.h"
#include "sys/UserDefaults.h"

namespace {

const QString kDeepThinking = QStringLiteral("composer.deepThinking");
const QString kSegmentedReasoning = QStringLiteral("composer.segmentedReasoning");
const QString kWebSearch = QStringLiteral("composer.webSearch");
const QString kImageGen = QStringLiteral("composer.imageGen");

bool readToggle(const QString& key, bool absentValue)
{
    auto& defaults = sys::UserDefaults::standard();
    // The fallback applies only while the key is missing; once written, the stored value holds.
    return defaults.contains(key) ? defaults.boolValue(key) : absentValue;
}

void writeToggle(const QString& key, bool enabled)
{
    auto& defaults = sys::UserDefaults::standard();
    // Synchronized at once, so the mode survives a quit straight after the toggle.
    defaults.setBool(key, enabled);
    defaults.synchronize();
}

// Only a stored NO switches the feature off.
bool imageGenFeatureOff()
{
    auto& defaults = sys::UserDefaults::standard();
    const QString key = QString::fromLatin1(SettingsKeyImageGenFeatureEnabled);
    // A missing key counts as on; only an explicit false turns the feature off.
    return defaults.contains(key) && !defaults.boolValue(key);
}

}

bool ComposerView::deepThinkingEnabled()
{
    // Deep thinking and segmented reasoning are on until set; web search and image generation are
    // off.
    return readToggle(kDeepThinking, true);
}

void ComposerView::setDeepThinkingEnabled(bool enabled)
{
    writeToggle(kDeepThinking, enabled);
}

bool ComposerView::segmentedReasoningEnabled()
{
    return readToggle(kSegmentedReasoning, true);
}

void ComposerView::setSegmentedReasoningEnabled(bool enabled)
{
    writeToggle(kSegmentedReasoning, enabled);
}

bool ComposerView::webSearchEnabled()
{
    return readToggle(kWebSearch, false);
}

void ComposerView::setWebSearchEnabled(bool enabled)
{
    writeToggle(kWebSearch, enabled);
}

bool ComposerView::imageGenEnabled()
{
    // The feature switch hides the stored toggle without erasing it, so the user's choice comes
    // back when the feature is turned on again.
    return !imageGenFeatureOff() && readToggle(kImageGen, false);
}

void ComposerView::setImageGenEnabled(bool enabled)
{
    // Calls are dropped while the feature is off, so the stored choice stays as it was.
    if (imageGenFeatureOff())
        return;
    writeToggle(kImageGen, enabled);
}

int ComposerView::activeToggleCount()
{
    // Segmented reasoning is not counted; with nothing stored the count is 1.
    return int(deepThinkingEnabled()) + int(webSearchEnabled()) + int(imageGenEnabled());
}
