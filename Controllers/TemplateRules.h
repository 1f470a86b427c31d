#pragma once

#include <QString>

// What the provider forms share of the rules that keep format, template and BaseURL in step.
namespace TemplateRules {

// True when choosing `templateID` should put its default into a BaseURL field holding `text`: the trimmed
// text is empty or still the (non-empty) default of another template, so the user typed nothing of their own.
bool templateReplacesBaseURL(const QString& text, const QString& templateID);

}
