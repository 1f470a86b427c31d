#pragma once

class ComposerView final {
public:
    // ---- Class-level mode toggles (Services/ComposerToggles.cpp) ------------------------------------
    // Main thread. No state: each read goes to the preference store, each write stores and synchronises.
    static bool deepThinkingEnabled();
    static void setDeepThinkingEnabled(bool enabled);
    static bool segmentedReasoningEnabled();
    static void setSegmentedReasoningEnabled(bool enabled);
    static bool webSearchEnabled();
    static void setWebSearchEnabled(bool enabled);
    // Off while the image-generation feature is switched off in the settings, without erasing the mode.
    static bool imageGenEnabled();
    static void setImageGenEnabled(bool enabled);
    // How many of deep thinking, web search and image generation are on (segmented reasoning is not).
    static int activeToggleCount();
    // ---- End of the class-level store ------------------------------------------------------------------
};
