// SPDX-License-Identifier: Apache-2.0
#include "views/card_screens.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "app/dialog.hpp"
#include "app/session.hpp"
#include "views/main_property.hpp"
#include "views/main_view.hpp"
#include "views/main_view_ctl.hpp"
#include "views/property_page.hpp"
#include "views/smartcard_tab_ctl.hpp"

namespace orv {
namespace {

// Keeps a copy enabled exactly when its original is.
class EnabledFollower : public QObject {
public:
    EnabledFollower(QWidget* original, QWidget* copy) : QObject(copy), original_(original), copy_(copy) {
        original->installEventFilter(this);
        copy->setEnabled(original->isEnabled());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == original_ && event->type() == QEvent::EnabledChange) copy_->setEnabled(original_->isEnabled());
        return false;
    }

private:
    QWidget* original_;
    QWidget* copy_;
};

QWidget* copy_of(QWidget* w, QWidget* into) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        auto* c = new QLineEdit(e->text(), into);
        c->setValidator(e->validator());
        c->setReadOnly(e->isReadOnly());
        c->setAlignment(e->alignment());
        QObject::connect(c, &QLineEdit::textChanged, e, [e](const QString& t) {
            if (e->text() != t) e->setText(t);
        });
        QObject::connect(e, &QLineEdit::textChanged, c, [c](const QString& t) {
            if (c->text() != t) c->setText(t);
        });
        return c;
    }
    if (auto* b = qobject_cast<QComboBox*>(w)) {
        auto* c = new QComboBox(into);
        for (int i = 0; i < b->count(); ++i) c->addItem(b->itemText(i));
        c->setCurrentIndex(b->currentIndex());
        QObject::connect(c, &QComboBox::currentIndexChanged, b, [b](int i) {
            if (b->currentIndex() != i) b->setCurrentIndex(i);
        });
        QObject::connect(b, &QComboBox::currentIndexChanged, c, [c](int i) {
            if (c->currentIndex() != i) c->setCurrentIndex(i);
        });
        return c;
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        auto* c = new QCheckBox(b->text(), into);
        c->setChecked(b->isChecked());
        QObject::connect(c, &QCheckBox::toggled, b, [b](bool on) {
            if (b->isChecked() != on) b->setChecked(on);
        });
        QObject::connect(b, &QCheckBox::toggled, c, [c](bool on) {
            if (c->isChecked() != on) c->setChecked(on);
        });
        return c;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        auto* c = new QPushButton(b->text(), into);
        c->setAutoDefault(false);
        QObject::connect(c, &QPushButton::clicked, b, [b] { b->click(); });
        return c;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) return new QGroupBox(g->title(), into);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        auto* c = new QLabel(l->text(), into);
        c->setAlignment(l->alignment());
        return c;
    }
    return nullptr;
}

}  // namespace

int mirror_hidden_controls(QWidget* page, QWidget* into, int top, int margin) {
    std::map<QWidget*, QWidget*> copies;
    // In the page's order, which is also the order Tab follows; placed as on the page, from the
    // top left corner of the first of them.
    std::vector<QWidget*> below;
    int left = INT_MAX, first = INT_MAX;
    for (QObject* o : page->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->geometry().y() < top) continue;
        below.push_back(w);
        left = std::min(left, w->geometry().x());
        first = std::min(first, w->geometry().y());
    }
    int bottom = 0;
    for (QWidget* w : below) {
        QWidget* c = copy_of(w, into);
        if (!c) continue;
        c->setObjectName(w->objectName());
        c->setAccessibleName(w->accessibleName());
        c->setGeometry(w->geometry().translated(margin - left, margin - first));
        bottom = std::max(bottom, c->geometry().bottom());
        new EnabledFollower(w, c);
        copies[w] = c;
    }
    // Labels name the copies of the fields their originals name.
    for (auto [original, copy] : copies) {
        auto* l = qobject_cast<QLabel*>(original);
        if (!l || !l->buddy()) continue;
        if (auto it = copies.find(l->buddy()); it != copies.end()) static_cast<QLabel*>(copy)->setBuddy(it->second);
    }
    return bottom + margin;
}

CSmartCardScreensDlg::CSmartCardScreensDlg(COrvantaMainView* view, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Smart Card"));
    view->sheet()->setCurrentIndex(CMainProperty::kSmartCard);
    CPropertyPage* page = view->sheet()->page(CMainProperty::kSmartCard);

    auto* layout = new QVBoxLayout(this);
    line_ = new QLineEdit(this);
    line_->setReadOnly(true);
    line_->setAlignment(Qt::AlignCenter);
    line_->setFocusPolicy(Qt::ClickFocus);
    make_status_line(line_, QStringLiteral("Message"));
    auto* viewLine = ctl<QLineEdit>(view, MainViewCtl::MessageLine);
    line_->setText(viewLine->text());
    connect(viewLine, &QLineEdit::textChanged, line_, [this](const QString& t) { show_in_message_line(line_, t); });
    layout->addWidget(line_);

    host_ = new QWidget(this);
    const int top = page->height();
    const int height = mirror_hidden_controls(page, host_, top, 0);
    int width = 0;
    for (QWidget* c : host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        width = std::max(width, c->geometry().right() + 1);
    host_->setFixedSize(width, height);
    layout->addWidget(host_);

    // The page's "&Cancel" has no procedure of its own: here it also ends a card wait on the module.
    if (auto* cancel = ctl<QAbstractButton>(host_, SmartcardTabCtl::Cancel))
        connect(cancel, &QAbstractButton::clicked, this, [] { session().cancelJobs(); });

    // "Close" without an Alt-letter: the page's buttons take C (Cancel); Escape closes as well.
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* CSmartCardScreensDlg::copyOf(int id) const { return control(host_, id); }

}  // namespace orv
