#pragma once

#include <QFileDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

// Opens the dialog without waiting for it (it deletes itself when closed) and answers once: the chosen
// file, or nothing when the user closed it without one.
inline void openFileDialog(QFileDialog* dialog, std::function<void(const std::optional<QString>&)> answer)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, answered](const QString& file) {
        *answered = true;
        answer(file);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, answered](int) {
        if (!*answered)
            answer(std::nullopt);
    });
    dialog->open();
}

}
