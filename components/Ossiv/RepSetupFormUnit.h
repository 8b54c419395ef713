#pragma once
// TRepSetupForm: the settings page of the statistics tool's report layout.
// Its storage (SiteFormStorage) holds one string per stored value, starting
// from the defaults; Load reads the registry over it and sets the controls,
// SaveTo copies the controls into it and writes every value.
//
// The values stand as REG_SZ under HKEY_CURRENT_USER, key path + "\default":
// flags "1" or "0" (set only when the text is "1"), indexes and numbers in
// decimal, colours as the decimal 32-bit value with red in the low byte.

#include "components/controls/Boxes.h"

#include <QtCore/QList>
#include <QtCore/QMap>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class THETreeView;

class TRepSetupForm : public TControlScrollBox
{
    Q_OBJECT
public:
    // One stored value: its registry name and default.
    struct TStoredValue
    {
        QString name;
        QString def;
    };
    // The stored values in the order they are written (GeneralProfile last).
    static const QList<TStoredValue> &StoredValues();

    explicit TRepSetupForm(QWidget *Owner);
    ~TRepSetupForm() override;

    // The registry key of the values (without the "\default" section).
    void SetKeyPath(const QString &KeyPath) { m_keyPath = KeyPath; }
    QString KeyPath() const { return m_keyPath; }

    // Reads every stored value (a missing one keeps what the storage holds)
    // and sets the controls. A value that is not a number where one is read
    // fails the call there; the controls set before stay set.
    void Load();
    // Copies the controls into the storage and writes every value.
    void SaveTo();

    const QMap<QString, QString> &Storage() const { return m_storage; }

protected:
    bool LoadDesign() override;
    void FormCreate() override;

private:
    enum class Kind { Text, Index, Flag, Number, Color, None };
    struct Binding
    {
        QString name;
        Kind kind;
        QWidget *control;
        QButtonGroup *group = nullptr; // the radio group's buttons
    };

    void bind(const char *name, Kind kind, QWidget *control, QButtonGroup *group = nullptr);
    QString controlValue(const Binding &b) const;
    void setControl(const Binding &b, const QString &value);
    void ShowGraphBarOnTableCheckBoxClick();
    void LegendOnGrCheckBoxClick();
    void GradientChartCheckBoxClick();
    void PodpSectDiagCheckBoxClick();
    void OutAsScreenCheckBoxClick();
    void TableCheckBoxClick();
    void GrLegendCheckBoxClick();
    void DgLegendCheckBoxClick();
    void PodpSectCheckBoxClick();

    QString m_keyPath;
    QMap<QString, QString> m_storage; // SiteFormStorage
    QList<Binding> m_bindings;        // load order

    THETreeView *StatSetupTree = nullptr;
    QStackedWidget *Notebook = nullptr;
    QCheckBox *ShowGraphBarOnTableCheckBox = nullptr, *AlignedBarsCheckBox = nullptr,
              *TableGraphUseOneColorCheckBox = nullptr, *LegendOnGrCheckBox = nullptr,
              *GradientChartCheckBox = nullptr, *PodpSectDiagCheckBox = nullptr, *OutAsScreenCheckBox = nullptr,
              *TableCheckBox = nullptr, *ChartCheckBox = nullptr, *GrLegendCheckBox = nullptr,
              *DgLegendCheckBox = nullptr, *PodpSectCheckBox = nullptr;
    QWidget *TableBarsRaspRadioGroup = nullptr;
    QSpinBox *TableGraphBarWidthRxSpinEdit = nullptr, *TableGraphBarHeightRxSpinEdit = nullptr;
    QPushButton *TableGraphColorPickerButton = nullptr, *FirstColorPickerButton = nullptr,
                *LastColorPickerButton = nullptr;
    QLabel *lbTopColor = nullptr, *lbBottomColor = nullptr;
    QComboBox *LegendPlacementComboBox = nullptr, *LegendStyleComboBox = nullptr, *LabelsStyleComboBox = nullptr,
              *GrLegendPositionComboBox = nullptr, *GrLegendStyleComboBox = nullptr,
              *DgLegendPositionComboBox = nullptr, *DgLegendStyleComboBox = nullptr, *DgStylePodpComboBox = nullptr;
};
