#pragma once
// Snippets: a trigger word typed before the caret and Tab replace the trigger by the expanded
// template, continuation lines indented to the trigger's column and the caret where the
// template puts it. Expanding a template is the scripting layer's (an ISnippetExpander);
// matching and inserting are here.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TCoreEditorControl;

class TceSnippet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Trigger READ Trigger WRITE SetTrigger)
    Q_PROPERTY(QString Template READ Template WRITE SetTemplate)

public:
    QString Name() const { return fName; }
    void SetName(const QString& Value) { fName = Value; }
    QString Trigger() const { return fTrigger; }
    void SetTrigger(const QString& Value) { fTrigger = Value; }
    QString Template() const { return fTemplate; }
    void SetTemplate(const QString& Value) { fTemplate = Value; }

    // Copies name, trigger and template, not the tag.
    void Assign(const TceSnippet& Source);

    // Who added the snippet: a collection's own id, or the language-profile mark.
    int fOriginalOwner = 0;

private:
    QString fName;
    QString fTrigger;
    QString fTemplate;
};

// What the template expander answers: the text and its numbered places, each an offset into
// the text in UTF-16 units. Place 0 is where the caret goes.
struct TSnippetExpansion
{
    QString Text;
    QList<QPair<int, int>> Ranges;
};

class ISnippetExpander
{
public:
    virtual ~ISnippetExpander() = default;
    // False when the template gave nothing; the expander has told the user why.
    virtual bool ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult) = 0;
};

class TceSnippets : public QObject
{
    Q_OBJECT

public:
    explicit TceSnippets(QObject* parent = nullptr);
    ~TceSnippets() override;

    // A new empty snippet at the end, tagged with this collection's id.
    TceSnippet* Add();
    // A new snippet with these values, tagged with this collection's id.
    Q_INVOKABLE TceSnippet* AddEx(const QString& aName, const QString& aTrigger,
                                  const QString& aTemplate);
    Q_INVOKABLE int Count() const { return static_cast<int>(fItems.size()); }
    Q_INVOKABLE TceSnippet* GetSnippet(int Index) const;
    Q_INVOKABLE void Delete(int Index);
    Q_INVOKABLE void Clear() { fItems.clear(); }
    // The tag AddEx gives: one number per collection.
    int Id() const { return fId; }

    // Tab without a selection: expands the one snippet whose trigger ends the text before the
    // caret. Answers whether the key press was taken, which it is also when several match.
    bool ExpandAtCaret(TCoreEditorControl& aEditor);

    // Where templates are expanded; none (the default) leaves every Tab to the editor.
    static void SetExpander(ISnippetExpander* aExpander);
    static ISnippetExpander* Expander();

private:
    void Expand(TCoreEditorControl& aEditor, const TceSnippet& aSnippet);

    std::vector<std::unique_ptr<TceSnippet>> fItems;
    int fId;
};

// The text with every line after the first indented by aColumn spaces (a line break is LF, CR LF
// or a lone CR); aCaret, an offset into the text, follows the text it pointed at.
QString IndentSnippetText(const QString& aText, int aColumn, int& aCaret);
