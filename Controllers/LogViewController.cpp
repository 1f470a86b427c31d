/*
 * Shows the logger in a grouped table. Section 0 holds the enable switch, a clear row and the log
 * file path; section 1 holds one tall row with a read-only text view of the log's tail. The text
 * view is made once and moved between builds of its cell: the content view owns it while attached,
 * and the controller keeps a pointer. Logger write notifications are merged into one delayed
 * reload, and theme notifications recolour the backgrounds and the text view; the destructor
 * removes both observers and cancels a pending reload.
 */
#include "Controllers/LogViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/GroupedTableScreen.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

namespace {

}

LogViewController::LogViewController()
{
    setTitle(sys::localized("日志"));
}

LogViewController::~LogViewController()
{
    // Both observers are removed first, so no notification reaches a controller that is being
    // destroyed.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    // A reload still queued is cancelled; the QPointer in its lambda would also stop it.
    m_pendingReload.cancel();
    // Between two builds of its row the log view has no parent.
    if (m_logView && !m_logView->parent())
        delete m_logView.data();
}

QString LogViewController::displayedLogText(const QString& log, const QString& logFilePath)
{
    // A log up to MaximumShownLength characters is shown whole.
    if (log.size() <= MaximumShownLength)
        return log;
    // Only the last MaximumShownLength characters are kept; start is at least 1 here, so start - 1
    // is a valid index.
    qsizetype start = log.size() - MaximumShownLength;
    // Never start inside a surrogate pair: the half character would not be valid text.
    if (log.at(start).isLowSurrogate() && log.at(start - 1).isHighSurrogate())
        ++start;
    // The kept tail is followed by an ellipsis and a note giving the full log's path.
    return QStringLiteral("%1…\n(truncated — full log: %2)").arg(log.mid(start), logFilePath);
}

void LogViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_tableView = GroupedTableScreen::install(view(), this, this);
    GroupedTableScreen::reloadWhenResized(m_tableView, GroupedTableScreen::ResizeReload::Height); // the log row follows

    auto& center = sys::NotificationCenter::defaultCenter();
    // Both observers are registered under this, matching removeObserver in the destructor.
    center.addObserver(QString::fromLatin1(iOS6LoggerDidWriteNotification), this, [this](const QVariantMap&) { _logDidWrite(); });
    center.addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this, [this](const QVariantMap&) { _themeChanged(); });
}

void LogViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    _applyBackgrounds();
    // The table is rebuilt on every appearance, which refreshes the switch state and the log text.
    m_tableView->reloadData();
}

void LogViewController::_applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void LogViewController::_themeChanged()
{
    _applyBackgrounds();
    // The log view keeps its own colours, so it is recoloured here as well as through the reload.
    if (m_logView) {
        m_logView->setBackgroundColor(iOS6Theme::codeBackgroundColor());
        m_logView->setTextColor(iOS6Theme::textColor());
    }
    m_tableView->reloadData();
}

void LogViewController::_logDidWrite()
{
    // A burst of lines gives one reload, after the last line.
    m_pendingReload.cancel();
    QPointer<LogViewController> self(this);
    // Each write restarts the RefreshDelay timer; the QPointer drops the reload if the controller
    // is gone by then.
    m_pendingReload = sys::Dispatch::after(RefreshDelay, [self] {
        if (self)
            self->_reloadLog();
    });
}

void LogViewController::_reloadLog()
{
    Logger& logger = Logger::sharedLogger();
    const QString text = displayedLogText(logger.readAllLog(), logger.logFilePath());
    // Without a built log view the text is discarded; building the log row calls this again.
    if (!m_logView)
        return;
    m_logView->setText(text);
    _scrollLogToEnd();
}

void LogViewController::_scrollLogToEnd()
{
    const qsizetype length = m_logView ? m_logView->text().size() : 0;
    // Empty text is not scrolled; otherwise the last character is made visible, so length 500
    // gives the range {499, 1}.
    if (length > 0)
        m_logView->scrollRangeToVisible(ui::TextRange { length - 1, 1 });
}

void LogViewController::_toggleLog(bool on)
{
    Logger::sharedLogger().setEnabled(on);
    // The notice is logged only after enabling, and only when logging is turned on.
    if (on)
        Logger::sharedLogger().info(QStringLiteral("Logging enabled by user"));
}

// ---- Table --------------------------------------------------------------------------------------------------

QString LogViewController::sectionTitle(int section) const
{
    // Any section other than 0 gets the log-content title.
    return section == 0 ? sys::localized("控制") : sys::localized("日志内容");
}

std::optional<QString> LogViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return sectionTitle(section);
}

std::unique_ptr<ui::View> LogViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(sectionTitle(section), tableView->bounds().width());
}

std::optional<double> LogViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    return iOS6Theme::groupedSectionHeaderHeightForTitle(sectionTitle(section));
}

std::optional<double> LogViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    if (path.section == 0)
        return 44.0;
    // The log row fills the view's height minus 212 points: a 480-point view gives 268, and at 412
    // or less the result is not above 200, so a fixed 300 is used.
    const double available = view()->bounds().height() - 212;
    return available > 200 ? available : 300.0;
}

std::unique_ptr<ui::TableViewCell> LogViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    const QString identifier = QStringLiteral("LogCell");
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    if (!cell)
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    ui::View* content = cell->contentView();
    // A reused cell comes back with the views from its last use, so the content view is emptied
    // first.
    for (ui::View* subview : content->subviews()) {
        subview->removeFromSuperview();
        // The cell's own title comes back when it shows text again; only the views added here go.
        if (subview != m_logView && subview != cell->textLabel())
            subview->deleteLater();
    }
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    ui::Label* title = cell->textLabel();
    title->setBackgroundColor(ui::Color::clear());
    title->setOpaque(false);
    // The title is reset each time because a reused cell may still carry text from another row.
    title->setText(QString(""));
    title->setFont(iOS6Theme::systemFontOfBase(15));
    title->setTextColor(iOS6Theme::textColor());
    title->setTextAlignment(ui::TextAlignment::Left);
    title->setNumberOfLines(1);

    const double width = content->bounds().width();
    if (path.section == 0 && path.row == 0) {
        auto label = std::make_unique<ui::Label>(QRectF(12, 0, 200, 44));
        label->setText(sys::localized("启用日志"));
        label->setBackgroundColor(ui::Color::clear());
        label->setFont(iOS6Theme::systemFontOfBase(16));
        label->setTextColor(iOS6Theme::textColor());
        content->addSubview(std::move(label));
        // A 79×27 switch placed 12 points from the right edge; the flexible left margin keeps it
        // there when the width changes.
        auto toggle = std::make_unique<ui::Switch>(QRectF(width - 79 - 12, 8, 79, 27));
        toggle->setAutoresizingMask(ui::FlexibleLeftMargin);
        toggle->setOn(Logger::sharedLogger().isEnabled(), false);
        // The action reads the switch's state through a raw pointer; the content view owns the
        // switch.
        ui::Switch* raw = toggle.get();
        QPointer<LogViewController> self(this);
        toggle->addAction(ui::ControlEvent::ValueChanged, [self, raw] {
            if (self)
                self->_toggleLog(raw->isOn());
        });
        content->addSubview(std::move(toggle));
    } else if (path.section == 0 && path.row == 1) {
        title->setText(sys::localized("清空日志"));
        title->setTextAlignment(ui::TextAlignment::Center);
        title->setTextColor(iOS6Theme::tintColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    } else if (path.section == 0 && path.row == 2) {
        title->setText(Logger::sharedLogger().logFilePath());
        title->setFont(iOS6Theme::systemFontOfBase(11));
        title->setTextColor(iOS6Theme::secondaryTextColor());
        title->setNumberOfLines(2);
    } else if (path.section == 1) {
        // The text view is made only once and reused by every later build of the row.
        if (!m_logView) {
            auto logView = std::make_unique<ui::TextView>();
            logView->setEditable(false);
            logView->setFont(iOS6Theme::systemFontOfBase(11));
            logView->setBackgroundColor(iOS6Theme::codeBackgroundColor());
            logView->setTextColor(iOS6Theme::textColor());
            m_logView = logView.release();
        }
        m_logView->setFrame(content->bounds());
        m_logView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // The content view takes ownership, and m_logView stays a non-owning pointer; the emptying
        // loop above detaches it again without deleting it.
        content->addSubview(std::unique_ptr<ui::TextView>(m_logView.data()));
        // Filling the text right after attaching it also scrolls it to the log's end.
        _reloadLog();
    }
    return cell;
}

void LogViewController::willDisplayCell(ui::TableView*, ui::TableViewCell*, const ui::IndexPath& path)
{
    // The row is built at a provisional size; the text wraps anew at its real one, which moves the end.
    if (path.section == 1)
        _scrollLogToEnd();
}

void LogViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // Only the clear row acts; the other rows, the switch row included, ignore taps.
    if (path.section != 0 || path.row != 1)
        return;
    Logger::sharedLogger().clearLog();
    _reloadLog();
    // The deselect comes after the reload and animates the blue highlight away.
    tableView->deselectRowAtIndexPath(path, true);
}
