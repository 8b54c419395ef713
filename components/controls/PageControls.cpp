/*
 * Builds form widgets with their name, range or items already set; check, spin and combo hand back
 * parentless widgets for the caller to place, while addText places its label itself.
 */
#include "components/controls/PageControls.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QSpinBox>

namespace zb::controls {

QCheckBox *check(const char *name, const QString &caption)
{
    return named(new QCheckBox(caption), name);
}

QSpinBox *spin(const char *name, int min, int max, int step)
{
    auto *s = named(new QSpinBox, name);
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

QComboBox *combo(const char *name, const QStringList &items)
{
    auto *c = named(new QComboBox, name);
    c->addItems(items);
    // Adding items to an empty combo box makes the first one current, so the selection is cleared
    // after they are in.
    c->setCurrentIndex(-1);
    return c;
}

QLabel *addText(QLayout *into, const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    into->addWidget(label);
    return label;
}

} // namespace zb::controls
