#include "settings/views/PackUpdateAlert.h"

#include <QPushButton>

namespace cantavo {

QMessageBox* makePackUpdateAlert(const PackUpdater::Message& message, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("packUpdateAlert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("Language Pack Update");
    // The failure texts hold what the service and the network said: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(message.title));
    box->setInformativeText(QString::fromStdString(message.text));
    QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

void showPackUpdateAlert(const PackUpdater::Message& message, QWidget* parent) {
    QMessageBox* box = makePackUpdateAlert(message, parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

}  // namespace cantavo
