/*
 * Decides whether choosing a template may overwrite the BaseURL field, by comparing the field's
 * trimmed text with every other template's non-empty default.
 */
#include "Controllers/TemplateRules.h"

#include "Controllers/SettingsViewController.h"

namespace TemplateRules {

bool templateReplacesBaseURL(const QString& text, const QString& templateID)
{
    const QString current = text.trimmed();
    if (current.isEmpty())
        return true;
    for (const QString& other : SettingsViewController::availableTemplateIDs()) {
        const QString otherDefault = SettingsViewController::defaultBaseURLForTemplate(other);
        // The chosen template's own default is skipped, so text already equal to it returns false.
        if (other != templateID && !otherDefault.isEmpty() && current == otherDefault)
            return true;
    }
    return false;
}

}
