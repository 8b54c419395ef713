#pragma once
// TProfileBox: the drop-down chooser (never typed into) of a tool's named
// profiles kept under one registry key by the host-configuration provider.
// The items are the profiles' descriptions; a parallel list keeps their
// names. Creating and deleting what a profile holds is the owner's business,
// through OnAddProfile and OnDelProfile. The profile shown as "default" (any
// letter case) cannot be deleted.

#include <QtWidgets/QComboBox>

#include <functional>

class TTavrinProvider;

class TProfileBox : public QComboBox
{
    Q_OBJECT
public:
    using TChangeProfileEvent = std::function<void(QObject *Sender, const QString &AProfileName)>;
    using TAddProfileEvent =
        std::function<void(QObject *Sender, const QString &ARegKey, const QString &ADescription, QString &AName)>;
    using TDelProfileEvent = std::function<void(QObject *Sender, const QString &ARegKey, const QString &ADescription,
                                                const QString &AName, bool &AllowDelete)>;

    explicit TProfileBox(QWidget *parent = nullptr);
    ~TProfileBox() override;

    QString RegKey() const { return m_regKey; }
    // Reloads the list from the provider; the same key again does nothing.
    // The provider's list is locked while it is read and always unlocked.
    void SetRegKey(const QString &Value);

    // Adds a new profile shown as Description, or beeps and selects the
    // existing one (compared without case); an empty text only beeps.
    void AppendProfile(const QString &Description);
    // Asks the owner to delete the selected profile.
    void DeleteProfile();

    // The selected profile's name, empty when nothing is selected.
    QString GetLastProfile() const;
    // Selects the profile of that name (without case); an unknown name keeps
    // the selection. No change event.
    void SetLastProfile(const QString &Name);
    QString GetLastProfileDescription() const { return currentText(); }

    // The names, parallel to the shown items.
    const QStringList &Names() const { return m_names; }
    // The box's provider client (created with the box).
    TTavrinProvider *Provider() const { return m_provider; }

    std::function<void(QObject *Sender)> OnChange;
    TChangeProfileEvent OnChangeProfile;
    TAddProfileEvent OnAddProfile;
    TDelProfileEvent OnDelProfile;

protected:
    // A selection change: OnChange, then OnChangeProfile with the selected
    // name while the list is not empty.
    virtual void Change();
    virtual QString DoAddProfile(const QString &ARegKey, const QString &ADescription);
    virtual void DoDelProfile(const QString &ARegKey, const QString &ADescription, const QString &AName);

private:
    QString m_regKey;
    QStringList m_names;
    TTavrinProvider *m_provider;
};
