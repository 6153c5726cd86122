/*
 * Lays out a small page with a button that hands over to Feedback::open() and a group showing the
 * support address and the version. Everything is built in the constructor and no pointers are
 * kept, so the texts are read once and stay as they were when the tab was made.
 */
#include "Settings/FeedbackSettingsTab.h"

#include "Help/Feedback.h"
#include "Settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veilbrook {

FeedbackSettingsTab::FeedbackSettingsTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("feedbackTab"));
    setFixedHeight(210);
    auto* column = new QVBoxLayout(this);
    // The outer column has no margins or spacing of its own. The two inner layouts each bring 20
    // pixels at the sides, which keeps the button and the group in line.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QVBoxLayout();
    top->setContentsMargins(20, 20, 20, 0);
    top->setSpacing(8);
    auto* send = new QPushButton(QStringLiteral("Send Feedback\u2026"), this);
    send->setObjectName(QStringLiteral("sendFeedback"));
    top->addWidget(send, 0, Qt::AlignLeft);
    top->addWidget(SettingsForm::footer(QStringLiteral("Opens the feedback form in your browser. VeilBrook has no "
                                                       "network access, so the browser sends it \u2014 nothing leaves "
                                                       "the app itself."),
        this));
    column->addLayout(top);

    auto* facts = new QVBoxLayout();
    facts->setContentsMargins(20, 12, 20, 12);
    QFormLayout* rows = nullptr;
    auto* group = SettingsForm::section(QString(), &rows, this);
    auto* email = new QLabel(Feedback::supportEmail(), group);
    email->setObjectName(QStringLiteral("supportEmail"));
    // Lets the address be selected with the mouse and copied; the version below gets the same.
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // When no version is available the row stays and reads "unknown".
    auto* version = new QLabel(Feedback::version().value_or(QStringLiteral("unknown")), group);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addRow(QStringLiteral("Support email"), email);
    rows->addRow(QStringLiteral("Version"), version);
    rows->addRow(SettingsForm::footer(
        QStringLiteral("Quote the version when you report something. The form carries it for you."), group));
    facts->addWidget(group);
    column->addLayout(facts);
    column->addStretch(1);

    connect(send, &QPushButton::clicked, this, [] { Feedback::open(); });
}

} // namespace veilbrook
