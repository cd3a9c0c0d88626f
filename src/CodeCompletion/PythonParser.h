#pragma once

#include "CodeCompletion/PythonLexer.h"
#include "CodeCompletion/ScopeMap.h"
#include "Platform/Exception.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

class QThread;

#include <memory>
#include <vector>

enum TPythonEntityKind : quint8
{
    etnDummy,
    etnMethodParam,
    etnVariable,
    etnClassAttribute,
    etnInstanceAttr,
    etnImport,
    etsMethod,
    etsClass,
    etsModule
};

class EPythonAnalyzer : public Exception
{
public:
    using Exception::Exception;
};

class TPythonNameSpace;
class TModuleNameSpace;

// Outline objects are QObjects so that scripts reach their fields by name. They have no Qt
// parents: the owning lists own them (a Qt parent per object would double the cost of a parse),
// and TModuleNameSpace::MoveToThread moves a whole outline.
class TPythonEntity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(quint32 LineNo MEMBER LineNo)
    Q_PROPERTY(quint16 OffSet MEMBER OffSet)
    Q_PROPERTY(TPythonNameSpace* Parent MEMBER Parent)
    Q_PROPERTY(int Kind READ KindValue)

public:
    // A big module has tens of thousands of these: the small fields share eight bytes.
    QString Name;
    TPythonNameSpace* Parent = nullptr;
    quint32 LineNo = 0;
    quint16 OffSet = 0;
    TPythonEntityKind Kind = etnDummy;

    int KindValue() const { return Kind; }
};

class TDeclAST : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString AsString MEMBER AsString)

public:
    QString AsString;
};

class TPythonName : public TPythonEntity
{
    Q_OBJECT
    Q_PROPERTY(TDeclAST* DeclAST READ DeclAST)

public:
    TPythonName(const QString& aName, TPythonNameSpace* aParent, quint32 aLineNo, quint16 aOffSet,
                TPythonEntityKind aKind);
    ~TPythonName() override;

    // The declaration as parsed, nullptr when the name has none. A big module declares tens of
    // thousands of names and few are ever read: the name keeps the text and makes the object on
    // first read, owned and on the name's thread. Read it on the thread that owns the outline.
    TDeclAST* DeclAST() const;
    bool HasDeclaration() const { return fHasDeclaration; }
    // The declaration's text without making the object; "" when there is none.
    QString DeclText() const;
    void SetDeclText(QString aText);

private:
    friend class TPythonNameSpace;
    void MoveDeclToThread(QThread* aThread);

    // Until DeclAST is first read; the object holds the text after that.
    mutable QString fDeclText;
    mutable std::unique_ptr<TDeclAST> fDeclAST;
    bool fHasDeclaration = false;
};

class TPythonImport : public TPythonName
{
    Q_OBJECT
    Q_PROPERTY(QString ImportPart MEMBER ImportPart)
    Q_PROPERTY(QString AsPart MEMBER AsPart)
    Q_PROPERTY(QString FromPart MEMBER FromPart)

public:
    TPythonImport(const QString& aName, TPythonNameSpace* aParent, quint32 aLineNo,
                  quint16 aOffSet);

    QString ImportPart;
    QString AsPart;
    QString FromPart;
};

// A plain name as the parser records it. A big module holds hundreds of thousands of names and
// few are ever looked at: the TPythonName (a QObject, for scripts) is made from it on first read.
struct TNameRecord
{
    QString Name;
    QString DeclText;
    quint32 LineNo = 0;
    quint16 OffSet = 0;
    quint8 Kind = etnDummy;
    bool HasDeclaration = false;
};

// The entries declared directly in a scope, in declaration order; the list owns them. Plain
// names stay records until an entry is read through Items, FindByName or Entries; the other
// accessors read them as they are. Read it on the thread that owns the outline: reading may make
// entries, which belong to that thread.
class TNameList
{
public:
    explicit TNameList(TPythonNameSpace* aOwner) : fOwner(aOwner) {}
    ~TNameList();
    TNameList(const TNameList&) = delete;
    TNameList& operator=(const TNameList&) = delete;

    void Add(TPythonEntity* aEntity);
    // Answers the new entry's index.
    int AddRecord(std::unique_ptr<TNameRecord> aRecord);
    int FindIndexByName(const QString& aName) const;
    TPythonName* FindByName(const QString& aName) const;
    int Count() const { return static_cast<int>(fItems.size()); }
    TPythonEntity* Items(int AIndex) const;
    TPythonEntity* operator[](int AIndex) const { return Items(AIndex); }
    // Every entry, made where still a record.
    QVarLengthArray<TPythonEntity*, 4> Entries() const;

    // Without making the entry; the index must be valid.
    const QString& NameAt(int AIndex) const;
    TPythonEntityKind KindAt(int AIndex) const;
    quint32 LineNoAt(int AIndex) const;
    quint16 OffSetAt(int AIndex) const;
    bool HasDeclarationAt(int AIndex) const;
    // Made already (a scope, an import, or a name that was read).
    TPythonEntity* MadeAt(int AIndex) const;
    // Changes the entry a name declared again refers to.
    void Redeclare(int AIndex, quint32 aLineNo, quint16 aOffSet, TPythonEntityKind aKind);
    void SetDeclText(int AIndex, QString aText);

private:
    static bool IsRecord(quintptr aSlot) { return (aSlot & 1) != 0; }
    static TNameRecord* RecordOf(quintptr aSlot)
    {
        return reinterpret_cast<TNameRecord*>(aSlot & ~quintptr(1));
    }
    static TPythonEntity* EntityOf(quintptr aSlot)
    {
        return reinterpret_cast<TPythonEntity*>(aSlot);
    }
    TPythonEntity* Make(int AIndex) const;

    TPythonNameSpace* const fOwner;
    // An entity, or a record with the lowest bit set. Most scopes hold a handful of entries:
    // keep those without an allocation.
    mutable QVarLengthArray<quintptr, 4> fItems;
};

// Not owning.
class TNameSpaceList
{
public:
    TNameSpaceList() = default;
    void Add(TPythonNameSpace* aNameSpace) { fList.push_back(aNameSpace); }
    void Clear() { fList.clear(); }
    int FindIndexByName(const QString& aName) const;
    TPythonNameSpace* FindByName(const QString& aName) const;
    int Count() const { return static_cast<int>(fList.size()); }
    TPythonNameSpace* Items(int AIndex) const;
    TPythonNameSpace* operator[](int AIndex) const { return Items(AIndex); }

private:
    // Most scopes have none.
    std::vector<TPythonNameSpace*> fList;
};

class TPythonNameSpace : public TPythonEntity
{
    Q_OBJECT
    Q_PROPERTY(TPythonName* AsName READ AsName)
    Q_PROPERTY(int Indent READ Indent)
    Q_PROPERTY(QString DocString READ DocString WRITE SetDocString)
    Q_PROPERTY(QList<QObject*> Names READ ScriptNames)
    Q_PROPERTY(QList<QObject*> SubNamespaces READ ScriptSubNamespaces)
    Q_PROPERTY(QList<QObject*> AttributeList READ ScriptAttributeList)
    Q_PROPERTY(QList<QObject*> MethodList READ ScriptMethodList)
    Q_PROPERTY(QList<QObject*> ImportList READ ScriptImportList)
    Q_PROPERTY(QList<QObject*> ClassList READ ScriptClassList)

public:
    TPythonNameSpace(TPythonNameSpace* aParent, TPythonEntityKind aKind, const QString& aName,
                     quint32 aLineNo, quint16 aOffset);
    ~TPythonNameSpace() override;

    TPythonName* AddName(const QString& aName, quint32 aLineNo, quint16 aOffSet,
                         TPythonEntityKind aKind);
    // The same without making the entry: answers its index in Names.
    int AddNameEntry(const QString& aName, quint32 aLineNo, quint16 aOffSet,
                     TPythonEntityKind aKind);
    TPythonImport* AddImport(const QString& aName, const QString& aFromPart,
                             const QString& aImportPart, const QString& anAsPart, quint32 aLineNo,
                             quint16 aOffSet);

    // Made on first read: most scopes are never asked for it.
    TPythonName* AsName() const;
    TNameList& Names() { return fNames; }
    const TNameList& Names() const { return fNames; }
    int Indent() const { return fIndent; }
    void SetIndent(int aIndent) { fIndent = aIndent; }
    TNameSpaceList& SubNamespaces() { return fSubNamespaces; }
    const TNameSpaceList& SubNamespaces() const { return fSubNamespaces; }

    // Built on first read, then returned unchanged.
    const QList<TPythonName*>& AttributeList();
    const QList<TPythonNameSpace*>& MethodList();
    const QList<TPythonImport*>& ImportList();
    const QList<TPythonNameSpace*>& ClassList();

    // Gives the scope and everything in it to another thread; call it on the owning thread.
    void MoveToThread(QThread* aThread);

    // Kept as UTF-8: a big module's docstrings are much of its outline, and nearly all ASCII.
    QString DocString() const { return QString::fromUtf8(fDocString); }
    void SetDocString(const QString& Value) { fDocString = Value.toUtf8(); }
    void SetDocStringUtf8(QByteArray aValue) { fDocString = std::move(aValue); }
    // Without converting it: a view that shows few of many docstrings converts those alone.
    const QByteArray& DocStringUtf8() const { return fDocString; }

private:
    QList<QObject*> ScriptNames() const;
    QList<QObject*> ScriptSubNamespaces() const;
    QList<QObject*> ScriptAttributeList();
    QList<QObject*> ScriptMethodList();
    QList<QObject*> ScriptImportList();
    QList<QObject*> ScriptClassList();
    const QList<TPythonNameSpace*>& ScopesOfKind(std::unique_ptr<QList<TPythonNameSpace*>>& list,
                                                 TPythonEntityKind kind);

    // What is made on first read, together: most scopes are never asked for any of it.
    struct TReadParts;
    TReadParts& ReadParts() const;
    mutable std::unique_ptr<TReadParts> fReadParts;
    TNameList fNames;
    TNameSpaceList fSubNamespaces;
    // Names and imports by name (scopes excluded), once a scope holds many entries: the index in
    // fNames plus one, so that 0 reads as none.
    std::unique_ptr<QHash<QString, int>> fNameIndex;
    QByteArray fDocString;
    int fIndent = -1;
};

class TMethodNameSpace : public TPythonNameSpace
{
    Q_OBJECT
    Q_PROPERTY(TPythonName* InstanceIdentifier READ InstanceIdentifier)
    Q_PROPERTY(QString DeclLine MEMBER DeclLine)

public:
    TMethodNameSpace(TPythonNameSpace* aParent, const QString& aName, quint32 aLineNo,
                     quint16 aOffset);

    // The first parameter of a method of a class ("self"), else nullptr.
    TPythonName* InstanceIdentifier() const;
    bool HasInstanceIdentifier() const { return fHasInstanceIdentifier; }
    // The first parameter is the instance's name.
    void SetHasInstanceIdentifier() { fHasInstanceIdentifier = true; }

private:
    // Before DeclLine: it fits where the base class ends.
    bool fHasInstanceIdentifier = false;

public:
    QString DeclLine;
};

class TClassNameSpace : public TPythonNameSpace
{
    Q_OBJECT
    Q_PROPERTY(QStringList Bases READ Bases)
    Q_PROPERTY(QString DeclLine MEMBER DeclLine)

public:
    TClassNameSpace(TPythonNameSpace* aParent, const QString& aName, quint32 aLineNo,
                    quint16 aOffset);

    QStringList& Bases() { return fBases; }
    const QStringList& Bases() const { return fBases; }

    QString DeclLine;

private:
    QStringList fBases;
};

class TParseError : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint32 X MEMBER X)
    Q_PROPERTY(qint32 Y MEMBER Y)
    Q_PROPERTY(QString Message MEMBER Message)

public:
    qint32 X = 0;
    qint32 Y = 0;
    QString Message;
};

class TParseErrorList
{
public:
    TParseErrorList() = default;
    ~TParseErrorList();
    TParseErrorList(const TParseErrorList&) = delete;
    TParseErrorList& operator=(const TParseErrorList&) = delete;
    TParseError* Add();
    int Count() const { return static_cast<int>(fErrors.size()); }
    TParseError* Items(int AIndex) const;
    TParseError* operator[](int AIndex) const { return Items(AIndex); }

private:
    std::vector<TParseError*> fErrors;
};

class TModuleNameSpace : public TPythonNameSpace
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QList<QObject*> ErrorList READ ScriptErrorList)

public:
    explicit TModuleNameSpace(const QString& aFileName);
    ~TModuleNameSpace() override;

    TParseErrorList& ErrorList() { return fErrorList; }
    const TParseErrorList& ErrorList() const { return fErrorList; }
    const QString& FileName() const { return fFileName; }
    void SetFileName(const QString& Value);

    TPythonNameSpace* GetNameSpacebyXY(int aColumn, int aLine) const;
    TPythonNameSpace* GetNameSpacebyXY_Simple(int aLine) const;

    // Gives every object of the outline to another thread; call it on the thread that built it.
    void MoveToThread(QThread* aThread);

private:
    friend class TPythonParser;
    QList<QObject*> ScriptErrorList() const;

    // What the position look-ups need of the tokens, which are freed after the parse.
    TScopeMap fScopeMap;
    TParseErrorList fErrorList;
    QString fFileName;
};

// The entity itself for a module, else the module reached through Parent.
TModuleNameSpace* ModuleOf(TPythonEntity* aEntity);
// A function defined directly in a class body.
bool IsClassMethod(const TPythonNameSpace* aNameSpace);

class TPythonParser
{
public:
    TPythonParser() = default;
    // The result is not freed: whoever takes ResultNameSpace frees it.
    ~TPythonParser() = default;
    TPythonParser(const TPythonParser&) = delete;
    TPythonParser& operator=(const TPythonParser&) = delete;

    void GenerateNameSpace(const QString& aPythonSource, const QString& aFileName);
    TModuleNameSpace* ResultNameSpace() const { return fResultNameSpace; }
    // The module does not keep its tokens. For tests of the lexer's output: keep the next parse's
    // tokens (stamped with their scopes) for TakeTokens instead of freeing them.
    void SetKeepTokens(bool aKeep) { fKeepTokens = aKeep; }
    std::unique_ptr<TTokenList> TakeTokens() { return std::move(fTokens); }

private:
    PToken Step();
    PToken Peek() const;
    PToken Previous() const;
    PToken TokenAt(int aIndex) const;
    // Raises the syntax error of a text that ends inside a statement.
    [[noreturn]] PToken PastEnd();
    bool AtEnd() const { return fTok && fTok->Kind == tokEOF; }

    void ClassStatement();
    void FunctionStatement();
    void ImportStatement();
    void FromImportStatement();
    void Assignment();
    void Annotation();
    void IndentationChange();

    void StepInHeader();
    void BeginBody(TPythonNameSpace* aScope, int aHeaderWidth);
    void SameLineBody(TPythonNameSpace* aScope);
    QByteArray DocStringAt(int aIndex) const;
    QString ReadDottedName(int& aLastIndex);
    QString NameText(QStringView aText);
    void RecordDeclaration(TPythonNameSpace* aScope, int aIndex, const QString& aTarget,
                           quint16 aDepth);
    void StartStatementAt(int aIndex);
    bool TooDeep() const;

    static constexpr int kMaxNesting = 100;

    TPythonNameSpace* fCurrentNs = nullptr;
    TModuleNameSpace* fResultNameSpace = nullptr;
    std::unique_ptr<TTokenList> fTokens;
    TTokenList* fTokList = nullptr;
    // The module's, filled as the tokens are read.
    TScopeMap* fScopeMap = nullptr;
    bool fKeepTokens = false;
    PToken fTok = nullptr;
    // Where a syntax error lies, when not at fTok.
    PToken fErrorTok = nullptr;
    int fTokIndex = 0;
    // The tokens of the list's first block, nearly all of them: Step reads them directly.
    PToken fFirstTok = nullptr;
    int fFirstTokCount = 0;

    // Where the current statement begins: its first token and its first name, -1 when none yet.
    int fStmtFirstTok = -1;
    int fStmtFirstName = -1;
    // Indentation width of the current line.
    int fLineIndent = 0;
    // A scope whose body is on its header line: it ends with that line.
    TPythonNameSpace* fCloseAtLineEnd = nullptr;
    // The names read so far in this parse, by their text.
    QHash<QStringView, QString> fNameTexts;
};
