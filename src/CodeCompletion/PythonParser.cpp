/*
 * Builds the outline of a Python module: a tree of scopes with their names, imports, declaration
 * texts and doc strings, and a map from text positions to scopes. GenerateNameSpace walks the
 * lexer's tokens with Step, which keeps the statement and scope state, and hands classes,
 * functions, imports, assignments, annotations and indentation changes to handlers that fill
 * fCurrentNs. An Exception raised on the way becomes an entry in the error list, and the outline
 * built so far is kept. Most names start as plain records and become objects only when something
 * reads them.
 */
#include "CodeCompletion/PythonParser.h"

#include "Utils/uCommonFunctions.h"

#include <QStringLiteral>
#include <QThread>

#include <algorithm>

namespace {

// Below this many entries a linear search beats hashing the name.
constexpr int kIndexThreshold = 16;

template <typename T> QList<QObject*> AsObjects(const QList<T*>& list)
{
    QList<QObject*> result;
    result.reserve(list.size());
    for (T* item : list)
        result.append(item);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TPythonName::TPythonName(const QString& aName, TPythonNameSpace* aParent, quint32 aLineNo,
                         quint16 aOffSet, TPythonEntityKind aKind)
{
    Name = aName;
    Parent = aParent;
    LineNo = aLineNo;
    OffSet = aOffSet;
    Kind = aKind;
}

TPythonName::~TPythonName() = default;

// Null means that the name has no declaration. Otherwise the object is made at the first call and
// the same one is returned from then on.
TDeclAST* TPythonName::DeclAST() const
{
    if (!fHasDeclaration)
        return nullptr;
    if (!fDeclAST) {
        auto decl = std::make_unique<TDeclAST>();
        // The text moves into the object, so that it is held in one place only. From here on
        // DeclText reads it there.
        decl->AsString = std::move(fDeclText);
        fDeclText = QString();
        // Made on the reading thread: it belongs where its name does.
        if (decl->thread() != thread())
            decl->moveToThread(thread());
        fDeclAST = std::move(decl);
    }
    return fDeclAST.get();
}

QString TPythonName::DeclText() const
{
    // A script may have changed the object's text: that is the declaration from then on.
    return fDeclAST ? fDeclAST->AsString : fDeclText;
}

void TPythonName::SetDeclText(QString aText)
{
    fHasDeclaration = true;
    // Writes to the place DeclText reads from; a text put into fDeclText beside an existing object
    // would not be seen.
    if (fDeclAST)
        fDeclAST->AsString = std::move(aText);
    else
        fDeclText = std::move(aText);
}

void TPythonName::MoveDeclToThread(QThread* aThread)
{
    // The object is created without a parent, so moving the name does not take it along. A text
    // not yet turned into an object needs no move.
    if (fDeclAST)
        fDeclAST->moveToThread(aThread);
}

TPythonImport::TPythonImport(const QString& aName, TPythonNameSpace* aParent, quint32 aLineNo,
                             quint16 aOffSet)
    : TPythonName(aName, aParent, aLineNo, aOffSet, etnImport)
{}

// ---------------------------------------------------------------------------------------------

TNameList::~TNameList()
{
    // The list owns what its slots point to, and the type must be right for each delete. Deleting
    // a scope runs the destructor of its own name list, so the whole tree below goes with it.
    for (const quintptr slot : fItems) {
        if (IsRecord(slot))
            delete RecordOf(slot);
        else
            delete EntityOf(slot);
    }
}

void TNameList::Add(TPythonEntity* aEntity)
{
    fItems.push_back(reinterpret_cast<quintptr>(aEntity));
}

int TNameList::AddRecord(std::unique_ptr<TNameRecord> aRecord)
{
    // The lowest bit marks a record: one at address 0x1000 is stored as 0x1001. This works because
    // the alignment of TNameRecord and TPythonEntity leaves that bit 0 in a real pointer, so
    // RecordOf has to remove it before use.
    fItems.push_back(reinterpret_cast<quintptr>(aRecord.release()) | 1);
    return Count() - 1;
}

// Reads only the names, so no record is turned into an object. When a name occurs more than once,
// the first entry is found.
int TNameList::FindIndexByName(const QString& aName) const
{
    for (int i = 0; i < Count(); ++i) {
        if (NameAt(i) == aName)
            return i;
    }
    return -1;
}

TPythonName* TNameList::FindByName(const QString& aName) const
{
    const int index = FindIndexByName(aName);
    // Items makes the object if the match is still a record. The result is null as well when the
    // first match is an entity that is no TPythonName.
    return index < 0 ? nullptr : qobject_cast<TPythonName*>(Items(index));
}

TPythonEntity* TNameList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    // Reading an entry through here turns its record into an object for good; code that only needs
    // the name, kind or place should use NameAt, KindAt, LineNoAt or OffSetAt.
    return IsRecord(fItems[AIndex]) ? Make(AIndex) : EntityOf(fItems[AIndex]);
}

QVarLengthArray<TPythonEntity*, 4> TNameList::Entries() const
{
    QVarLengthArray<TPythonEntity*, 4> result;
    result.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        result.push_back(IsRecord(fItems[i]) ? Make(i) : EntityOf(fItems[i]));
    return result;
}

// The reference may point into a record, and Make deletes that record when the entry is first read
// as an object. Copy the name before calling Items on the same index. The index is not checked.
const QString& TNameList::NameAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    return IsRecord(slot) ? RecordOf(slot)->Name : EntityOf(slot)->Name;
}

TPythonEntityKind TNameList::KindAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    return IsRecord(slot) ? static_cast<TPythonEntityKind>(RecordOf(slot)->Kind)
                          : EntityOf(slot)->Kind;
}

quint32 TNameList::LineNoAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    return IsRecord(slot) ? RecordOf(slot)->LineNo : EntityOf(slot)->LineNo;
}

quint16 TNameList::OffSetAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    return IsRecord(slot) ? RecordOf(slot)->OffSet : EntityOf(slot)->OffSet;
}

bool TNameList::HasDeclarationAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    if (IsRecord(slot))
        return RecordOf(slot)->HasDeclaration;
    const auto* name = qobject_cast<const TPythonName*>(EntityOf(slot));
    return name && name->HasDeclaration();
}

TPythonEntity* TNameList::MadeAt(int AIndex) const
{
    const quintptr slot = fItems[AIndex];
    // Null means that the entry is still a record. MoveToThread uses this to pass over records
    // without turning them into objects.
    return IsRecord(slot) ? nullptr : EntityOf(slot);
}

void TNameList::Redeclare(int AIndex, quint32 aLineNo, quint16 aOffSet, TPythonEntityKind aKind)
{
    const quintptr slot = fItems[AIndex];
    if (IsRecord(slot)) {
        TNameRecord* record = RecordOf(slot);
        record->Kind = static_cast<quint8>(aKind);
        record->LineNo = aLineNo;
        record->OffSet = aOffSet;
        return;
    }
    TPythonEntity* entity = EntityOf(slot);
    entity->Kind = aKind;
    entity->LineNo = aLineNo;
    entity->OffSet = aOffSet;
    entity->Parent = fOwner;
}

void TNameList::SetDeclText(int AIndex, QString aText)
{
    const quintptr slot = fItems[AIndex];
    if (IsRecord(slot)) {
        TNameRecord* record = RecordOf(slot);
        record->DeclText = std::move(aText);
        record->HasDeclaration = true;
    } else if (auto* name = qobject_cast<TPythonName*>(EntityOf(slot))) {
        name->SetDeclText(std::move(aText));
    }
}

// Replaces a record by a TPythonName in the same slot, so indices stay valid and later reads
// return the same object. Although const, it changes the list: two threads must not read one list
// at the same time without a lock.
TPythonEntity* TNameList::Make(int AIndex) const
{
    // Takes over the record, which is freed at the end of this function, after its fields have
    // been passed on.
    std::unique_ptr<TNameRecord> record(RecordOf(fItems[AIndex]));
    auto* name = new TPythonName(record->Name, fOwner, record->LineNo, record->OffSet,
                                 static_cast<TPythonEntityKind>(record->Kind));
    if (record->HasDeclaration)
        name->SetDeclText(std::move(record->DeclText));
    // Made on the reading thread: it belongs where its scope does.
    if (fOwner && name->thread() != fOwner->thread())
        name->moveToThread(fOwner->thread());
    fItems[AIndex] = reinterpret_cast<quintptr>(name);
    return name;
}

int TNameSpaceList::FindIndexByName(const QString& aName) const
{
    for (std::size_t i = 0; i < fList.size(); ++i) {
        if (fList[i]->Name == aName)
            return static_cast<int>(i);
    }
    return -1;
}

TPythonNameSpace* TNameSpaceList::FindByName(const QString& aName) const
{
    const int index = FindIndexByName(aName);
    return index < 0 ? nullptr : fList[static_cast<std::size_t>(index)];
}

TPythonNameSpace* TNameSpaceList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    return fList[static_cast<std::size_t>(AIndex)];
}

// ---------------------------------------------------------------------------------------------

TPythonNameSpace::TPythonNameSpace(TPythonNameSpace* aParent, TPythonEntityKind aKind,
                                   const QString& aName, quint32 aLineNo, quint16 aOffset)
    : fNames(this)
{
    Parent = aParent;
    Kind = aKind;
    Name = aName;
    LineNo = aLineNo;
    OffSet = aOffset;
    // The new scope enters itself in its parent, whose name list owns it from then on, so the
    // parser does not delete what it creates with new. Scopes do not go into fNameIndex.
    if (aParent) {
        aParent->fNames.Add(this);
        aParent->fSubNamespaces.Add(this);
    }
}

// Holds what only some readers ask for, so that a scope nobody asks pays for one pointer. The
// lists are filled once from the entries present at that moment and are not refreshed, so they are
// meant to be read after the parse has filled the scope.
struct TPythonNameSpace::TReadParts
{
    std::unique_ptr<TPythonName> AsName;
    std::unique_ptr<QList<TPythonName*>> AttributeList;
    std::unique_ptr<QList<TPythonNameSpace*>> MethodList;
    std::unique_ptr<QList<TPythonImport*>> ImportList;
    std::unique_ptr<QList<TPythonNameSpace*>> ClassList;
};

TPythonNameSpace::~TPythonNameSpace() = default;

TPythonNameSpace::TReadParts& TPythonNameSpace::ReadParts() const
{
    if (!fReadParts)
        fReadParts = std::make_unique<TReadParts>();
    return *fReadParts;
}

TPythonName* TPythonNameSpace::AsName() const
{
    std::unique_ptr<TPythonName>& asName = ReadParts().AsName;
    // A copy of the scope's name and place at the first call; a later change of Name or LineNo
    // does not reach it.
    if (!asName)
        asName = std::make_unique<TPythonName>(Name, Parent, LineNo, OffSet, etnDummy);
    return asName.get();
}

TPythonName* TPythonNameSpace::AddName(const QString& aName, quint32 aLineNo, quint16 aOffSet,
                                       TPythonEntityKind aKind)
{
    // Returns an object, so the new record is turned into one at once. The cast holds because
    // AddNameEntry returns entries of a kind below etsMethod, which are names and not scopes. The
    // parser calls AddNameEntry itself to avoid making the object.
    return static_cast<TPythonName*>(fNames.Items(AddNameEntry(aName, aLineNo, aOffSet, aKind)));
}

// Adds a name or, when the scope has it already, moves the entry to the new place, and returns the
// index in fNames. A small scope is searched in order, a larger one through fNameIndex.
int TPythonNameSpace::AddNameEntry(const QString& aName, quint32 aLineNo, quint16 aOffSet,
                                   TPythonEntityKind aKind)
{
    const auto addRecord = [&] {
        auto record = std::make_unique<TNameRecord>();
        record->Name = aName;
        record->LineNo = aLineNo;
        record->OffSet = aOffSet;
        record->Kind = static_cast<quint8>(aKind);
        return fNames.AddRecord(std::move(record));
    };
    // Scopes are never reused: a scope's kind must not change.
    if (fNameIndex) {
        // One hash for both the search and the insertion; the empty slot a failed allocation
        // might leave reads as not found.
        int& slot = (*fNameIndex)[aName];
        // The index holds positions plus one, because a missing key comes back as 0: the entry at
        // 20 is stored as 21, and the one at 0 as 1.
        if (slot) {
            fNames.Redeclare(slot - 1, aLineNo, aOffSet, aKind);
            return slot - 1;
        }
        // The record is added before the slot is written. slot stays valid meanwhile, as adding to
        // fNames does not touch the hash.
        const int index = addRecord();
        slot = index + 1;
        return index;
    }
    const int count = fNames.Count();
    for (int i = 0; i < count; ++i) {
        // Kinds from etsMethod up are scopes. They are passed over, so a function f and a variable
        // f in one scope stay two entries.
        if (fNames.KindAt(i) < etsMethod && fNames.NameAt(i) == aName) {
            fNames.Redeclare(i, aLineNo, aOffSet, aKind);
            return i;
        }
    }
    const int index = addRecord();
    // The entry that makes the count 17 builds the index. The count includes scopes and imports,
    // but only a new name added here triggers it.
    if (fNames.Count() > kIndexThreshold) {
        fNameIndex = std::make_unique<QHash<QString, int>>();
        // Walk backwards so that the first entry of a name wins.
        for (int i = fNames.Count() - 1; i >= 0; --i) {
            if (fNames.KindAt(i) < etsMethod)
                fNameIndex->insert(fNames.NameAt(i), i + 1);
        }
    }
    return index;
}

TPythonImport* TPythonNameSpace::AddImport(const QString& aName, const QString& aFromPart,
                                           const QString& aImportPart, const QString& anAsPart,
                                           quint32 aLineNo, quint16 aOffSet)
{
    // An import is made as an object right away, because a record has no room for its parts.
    // Importing the same name twice gives two entries.
    auto* import = new TPythonImport(aName, this, aLineNo, aOffSet);
    import->FromPart = aFromPart;
    import->ImportPart = aImportPart;
    import->AsPart = anAsPart;
    fNames.Add(import);
    if (fNameIndex) {
        // The first entry of a name stays the one found.
        int& slot = (*fNameIndex)[aName];
        // The count after adding is the position of the new entry plus one, which is the form the
        // index keeps.
        if (!slot)
            slot = fNames.Count();
    }
    return import;
}

const QList<TPythonName*>& TPythonNameSpace::AttributeList()
{
    std::unique_ptr<QList<TPythonName*>>& list = ReadParts().AttributeList;
    if (!list) {
        list = std::make_unique<QList<TPythonName*>>();
        for (int i = 0; i < fNames.Count(); ++i) {
            // The kind is read before the entry, so that only attributes are turned into objects
            // and other records stay as they are. Instance attributes are here because the parser
            // files self.x under the class and not under the method.
            const TPythonEntityKind kind = fNames.KindAt(i);
            if (kind == etnClassAttribute || kind == etnInstanceAttr)
                list->append(static_cast<TPythonName*>(fNames.Items(i)));
        }
    }
    return *list;
}

const QList<TPythonImport*>& TPythonNameSpace::ImportList()
{
    std::unique_ptr<QList<TPythonImport*>>& list = ReadParts().ImportList;
    if (!list) {
        list = std::make_unique<QList<TPythonImport*>>();
        for (int i = 0; i < fNames.Count(); ++i) {
            // The cast relies on AddImport being the way an entry gets the kind etnImport. An
            // import that was later assigned to has another kind and is no longer listed.
            if (fNames.KindAt(i) == etnImport)
                list->append(static_cast<TPythonImport*>(fNames.Items(i)));
        }
    }
    return *list;
}

// Fills the list it is given on the first call and afterwards returns it unchanged. Only direct
// sub-scopes are looked at: a method of a nested class does not show up in the outer class.
const QList<TPythonNameSpace*>&
TPythonNameSpace::ScopesOfKind(std::unique_ptr<QList<TPythonNameSpace*>>& list,
                               TPythonEntityKind kind)
{
    if (!list) {
        list = std::make_unique<QList<TPythonNameSpace*>>();
        for (int i = 0; i < fSubNamespaces.Count(); ++i) {
            if (fSubNamespaces[i]->Kind == kind)
                list->append(fSubNamespaces[i]);
        }
    }
    return *list;
}

const QList<TPythonNameSpace*>& TPythonNameSpace::MethodList()
{
    return ScopesOfKind(ReadParts().MethodList, etsMethod);
}

const QList<TPythonNameSpace*>& TPythonNameSpace::ClassList()
{
    return ScopesOfKind(ReadParts().ClassList, etsClass);
}

QList<QObject*> TPythonNameSpace::ScriptNames() const
{
    QList<QObject*> result;
    // Entries turns every record of the scope into an object, which makes this the costly way to
    // look at a large scope.
    for (TPythonEntity* entry : fNames.Entries())
        result.append(entry);
    return result;
}

QList<QObject*> TPythonNameSpace::ScriptSubNamespaces() const
{
    QList<QObject*> result;
    for (int i = 0; i < fSubNamespaces.Count(); ++i)
        result.append(fSubNamespaces[i]);
    return result;
}

QList<QObject*> TPythonNameSpace::ScriptAttributeList()
{
    return AsObjects(AttributeList());
}

QList<QObject*> TPythonNameSpace::ScriptMethodList()
{
    return AsObjects(MethodList());
}

QList<QObject*> TPythonNameSpace::ScriptImportList()
{
    return AsObjects(ImportList());
}

QList<QObject*> TPythonNameSpace::ScriptClassList()
{
    return AsObjects(ClassList());
}

TMethodNameSpace::TMethodNameSpace(TPythonNameSpace* aParent, const QString& aName, quint32 aLineNo,
                                   quint16 aOffset)
    : TPythonNameSpace(aParent, etsMethod, aName, aLineNo, aOffset)
{}

TPythonName* TMethodNameSpace::InstanceIdentifier() const
{
    // The flag is set by the parser only while the first parameter is the sole entry, so the
    // instance's name is at index 0, and it stays there because entries keep their index.
    return fHasInstanceIdentifier ? static_cast<TPythonName*>(Names().Items(0)) : nullptr;
}

TClassNameSpace::TClassNameSpace(TPythonNameSpace* aParent, const QString& aName, quint32 aLineNo,
                                 quint16 aOffset)
    : TPythonNameSpace(aParent, etsClass, aName, aLineNo, aOffset)
{}

// ---------------------------------------------------------------------------------------------

TParseErrorList::~TParseErrorList()
{
    for (TParseError* error : fErrors)
        delete error;
}

TParseError* TParseErrorList::Add()
{
    fErrors.push_back(new TParseError);
    return fErrors.back();
}

TParseError* TParseErrorList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    return fErrors[AIndex];
}

TModuleNameSpace::TModuleNameSpace(const QString& aFileName)
    : TPythonNameSpace(nullptr, etsModule, aFileName, 0, 0)
{
    // The module's width is known from the start. Other scopes begin at -1 and take theirs from
    // the first indentation seen inside them.
    SetIndent(0);
    SetFileName(aFileName);
}

TModuleNameSpace::~TModuleNameSpace() = default;

void TModuleNameSpace::SetFileName(const QString& Value)
{
    // An empty or unchanged value leaves Name alone too. On construction with an empty file name,
    // Name therefore keeps the empty text passed to the base class.
    if (Value.isEmpty() || Value == fFileName)
        return;
    fFileName = Value;
    Name = ExtractFileNameWithoutExt(Value);
}

TPythonNameSpace* TModuleNameSpace::GetNameSpacebyXY(int aColumn, int aLine) const
{
    // A column of -1 asks for the scope of a whole line and is accepted with any line number.
    // Other columns and their lines count from 1.
    if (aColumn != -1 && !(aColumn > 0 && aLine > 0)) {
        throw EAssertionFailed(
            QStringLiteral("(aColumn > 0) and (aLine > 0) but found aColumn = %1 aLine =%2 (%3, "
                           "line %4)")
                .arg(aColumn)
                .arg(aLine)
                .arg(QString::fromUtf8(__FILE__))
                .arg(__LINE__));
    }
    if (fScopeMap.IsEmpty())
        return nullptr;
    const TScopeMap::TAnswer at = fScopeMap.At(aLine, aColumn);
    TPythonNameSpace* scope = at.Scope;
    if (aColumn == -1)
        return scope;
    // Code written at the margin belongs to the module, whatever scope the lines around it have.
    // Inside brackets column 1 is only a continued line, so the scope found stands.
    if (aColumn == 1 && at.OutsideBrackets)
        return const_cast<TModuleNameSpace*>(this);
    if (at.Found || !scope)
        return scope;
    // No token lies at the place, so the column decides, as it would for a line typed there:
    // column 5 selects the enclosing scope with an indent of 4. When no scope on the way up fits,
    // the one found first is kept.
    for (TPythonNameSpace* ns = scope; ns; ns = ns->Parent) {
        if (ns->Indent() + 1 == aColumn)
            return ns;
    }
    return scope;
}

TPythonNameSpace* TModuleNameSpace::GetNameSpacebyXY_Simple(int aLine) const
{
    return GetNameSpacebyXY(-1, aLine);
}

void TPythonNameSpace::MoveToThread(QThread* aThread)
{
    // Qt lets an object be moved only from the thread it lives in, so the whole call has to run
    // there. The entries are moved one by one below, because they are not children in Qt's sense.
    moveToThread(aThread);
    if (fReadParts && fReadParts->AsName)
        fReadParts->AsName->moveToThread(aThread);
    // Records are no objects: they are made on the thread that reads them.
    for (int i = 0; i < fNames.Count(); ++i) {
        TPythonEntity* entry = fNames.MadeAt(i);
        if (!entry)
            continue;
        // The kind tells which cast is right: from etsMethod up the entry is a scope and is walked
        // in turn. The depth of this recursion is the nesting of the outline, which TooDeep limits
        // for the parser.
        if (entry->Kind >= etsMethod) {
            static_cast<TPythonNameSpace*>(entry)->MoveToThread(aThread);
        } else {
            entry->moveToThread(aThread);
            static_cast<TPythonName*>(entry)->MoveDeclToThread(aThread);
        }
    }
}

void TModuleNameSpace::MoveToThread(QThread* aThread)
{
    TPythonNameSpace::MoveToThread(aThread);
    for (int i = 0; i < fErrorList.Count(); ++i)
        fErrorList[i]->moveToThread(aThread);
}

QList<QObject*> TModuleNameSpace::ScriptErrorList() const
{
    QList<QObject*> result;
    for (int i = 0; i < fErrorList.Count(); ++i)
        result.append(fErrorList[i]);
    return result;
}

TModuleNameSpace* ModuleOf(TPythonEntity* aEntity)
{
    VELMOR_ASSERT(aEntity != nullptr);
    TPythonEntity* entity = aEntity;
    // The climb ends at the module or at an entity without a parent; in the second case the cast
    // below gives null and the assertion fails.
    while (entity->Kind != etsModule && entity->Parent)
        entity = entity->Parent;
    auto* module = qobject_cast<TModuleNameSpace*>(entity);
    VELMOR_ASSERT(module != nullptr);
    return module;
}

bool IsClassMethod(const TPythonNameSpace* aNameSpace)
{
    VELMOR_ASSERT(aNameSpace != nullptr);
    // True only for a function directly in a class. One nested in a method has the method as its
    // parent, so self.x = 1 in it records no attribute. Assignment and Annotation rely on this
    // test before they cast fCurrentNs to TMethodNameSpace.
    return aNameSpace->Kind == etsMethod && aNameSpace->Parent &&
           aNameSpace->Parent->Kind == etsClass;
}

// ---------------------------------------------------------------------------------------------
// TPythonParser

namespace {

// Token texts are compared often: inline and by length first.
template <size_t N> bool SameText(QStringView text, const char16_t (&literal)[N])
{
    // N counts the closing zero of the literal: for u"def" it is 4, and three characters are
    // compared.
    if (text.size() != static_cast<qsizetype>(N - 1))
        return false;
    const char16_t* p = text.utf16();
    for (size_t i = 0; i + 1 < N; ++i) {
        if (p[i] != literal[i])
            return false;
    }
    return true;
}

template <size_t N> bool IsSymbol(const TToken* t, const char16_t (&text)[N])
{
    return t->Kind == tokSymbol && SameText(t->ValStr, text);
}

// Python 3 took these words from the keyword list: they are names there.
bool IsFormerKeyword(QStringView text)
{
    return SameText(text, u"print") || SameText(text, u"exec") || SameText(text, u"len");
}

// Where a name is expected: identifiers, and the keywords Python 3 no longer has.
bool IsName(const TToken* t)
{
    return t->Kind == tokIdentifier || (t->Kind == tokKeyword && IsFormerKeyword(t->ValStr));
}

// def and class names and attribute names take any word.
bool IsWord(const TToken* t)
{
    return t->Kind == tokIdentifier || t->Kind == tokKeyword;
}

bool IsStatementEnd(const TToken* t)
{
    // A line end inside brackets counts as well. Callers for which that matters also look at
    // nBrackets.
    return t->Kind == tokReturn || t->Kind == tokEOF || IsSymbol(t, u";");
}

bool IsStringPrefix(QStringView text)
{
    if (text.isEmpty() || text.size() > 2)
        return false;
    // Either case and any order is accepted, so r, Rb and BR pass. Whether the word really is a
    // prefix is decided by DocStringAt, which wants the string right behind it.
    for (const QChar c : text) {
        const char16_t l = c.toLower().unicode();
        if (l != 'r' && l != 'u' && l != 'b' && l != 'f')
            return false;
    }
    return true;
}

// Token texts are a few characters long: a plain loop costs less than a call to memcpy.
Q_ALWAYS_INLINE char16_t* CopyChars(char16_t* out, QStringView text)
{
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    while (in != end)
        *out++ = *in++;
    return out;
}

// The texts of the tokens from first to last that lie inside brackets, joined. The length is
// found first, so that the text is copied once into a single allocation.
QString BracketedText(const TTokenList& tokens, int first, int last)
{
    qsizetype length = 0;
    for (int i = first; i <= last; ++i) {
        const TToken* t = tokens.At(i);
        if (t->nBrackets != 0)
            length += t->ValStr.size();
    }
    // The buffer is exactly as long as the first loop counted, and the second loop writes without
    // a check, so both must pick the same tokens.
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (int i = first; i <= last; ++i) {
        const TToken* t = tokens.At(i);
        if (t->nBrackets != 0)
            out = CopyChars(out, t->ValStr);
    }
    return text;
}

// The instance's name in a method ("self"), read without making the entry.
bool IsInstanceName(const TMethodNameSpace* aMethod, QStringView aText)
{
    return aMethod->HasInstanceIdentifier() && aMethod->Names().NameAt(0) == aText;
}

// The conversion makes room for the worst case, three bytes a character: keep only what is used.
QByteArray CompactUtf8(QStringView aText)
{
    QByteArray bytes = aText.toUtf8();
    bytes.squeeze();
    return bytes;
}

QString JoinModule(const QString& aModule, const QString& aName)
{
    // Relative imports give a module that already ends in a point: "." and "x" become ".x", while
    // "pkg" and "x" become "pkg.x".
    return aModule.endsWith(u'.') ? aModule + aName : aModule + u'.' + aName;
}

} // namespace

PToken TPythonParser::TokenAt(int aIndex) const
{
    if (aIndex < 0 || aIndex >= fTokList->Count()) {
        throw EPythonAnalyzer(QStringLiteral("Token index error(Index is %1, Count was %2)")
                                  .arg(aIndex)
                                  .arg(fTokList->Count()));
    }
    return fTokList->At(aIndex);
}

// A statement still open at the end of the text: the error says why, at the place Python would
// name (the bracket left open), instead of an index past the tokens.
PToken TPythonParser::PastEnd()
{
    // This function does not return normally. GenerateNameSpace reports the error at fErrorTok.
    const int count = fTokList->Count();
    const PToken eof = count > 0 ? fTokList->At(count - 1) : nullptr;
    if (!eof || eof->nBrackets == 0) {
        fErrorTok = eof;
        throw EPythonAnalyzer(QStringLiteral("unexpected end of file"));
    }
    // The innermost bracket still open: the last opener whose depth the end token still has.
    for (int i = count - 2; i >= 0; --i) {
        const PToken t = fTokList->At(i);
        // An opener carries the depth it opens. In f(a[1 the end token has depth 2, which fits
        // "["; in f(a[1] it has depth 1, which passes over "[" and finds "(".
        if (t->Kind == tokSymbol && t->nBrackets == eof->nBrackets && t->ValStr.size() == 1 &&
            QStringView(u"([{").contains(t->ValStr.front())) {
            fErrorTok = t;
            throw EPythonAnalyzer(QStringLiteral("'%1' was never closed").arg(t->ValStr));
        }
    }
    fErrorTok = eof;
    throw EPythonAnalyzer(QStringLiteral("unexpected end of file"));
}

// Called for every token: inline in this file.
Q_ALWAYS_INLINE PToken TPythonParser::Step()
{
    // fTokIndex is the index of the next token, so after a Step the current one is at fTokIndex -
    // 1. Handlers use this to find their own token.
    const int index = fTokIndex;
    if (index < fFirstTokCount)
        fTok = fFirstTok + index;
    else
        fTok = index < fTokList->Count() ? fTokList->At(index) : PastEnd();
    ++fTokIndex;
    switch (fTok->Kind) {
    case tokReturn:
        // A line end inside brackets or after a backslash does not end the statement.
        if (fTok->nBrackets == 0 && !(index > 0 && IsSymbol(fTokList->At(index - 1), u"\\"))) {
            fStmtFirstTok = -1;
            fStmtFirstName = -1;
            // A body written on its header line ends with the line, line end included.
            if (fCloseAtLineEnd) {
                // Going to the parent of the outermost one-line body closes bodies nested in it as
                // well.
                fCurrentNs = fCloseAtLineEnd->Parent;
                fCloseAtLineEnd = nullptr;
            }
        }
        break;
    case tokNewIndent:
        fLineIndent = fTok->ValInt;
        break;
    case tokEOF:
        break;
    default:
        if (fTok->nBrackets == 0 && IsSymbol(fTok, u";")) {
            fStmtFirstTok = -1;
            fStmtFirstName = -1;
            break;
        }
        // Line ends, indentation and semicolons do not reach this point as first token. In "x.y =
        // 1" the first token and the first name are both x; in "if x: ..." the first token is the
        // keyword and the first name is x.
        if (fStmtFirstTok < 0)
            fStmtFirstTok = index;
        if (fStmtFirstName < 0 && IsName(fTok))
            fStmtFirstName = index;
        break;
    }
    // Comes after the switch, so a line end that closes a one-line body already belongs to the
    // parent scope. A tokNewIndent still gets the scope from before it, because IndentationChange
    // runs only after this Step.
    fTok->ptrNameSpace = fCurrentNs;
    fScopeMap->Add(*fTok, fCurrentNs);
    return fTok;
}

PToken TPythonParser::Peek() const
{
    return TokenAt(fTokIndex);
}

// There is none before the first token: that asks for index -1, which raises.
PToken TPythonParser::Previous() const
{
    return TokenAt(fTokIndex <= 1 ? -1 : fTokIndex - 2);
}

void TPythonParser::StartStatementAt(int aIndex)
{
    // Used when a body follows its header on one line. Without it the first token and name of the
    // statement would still be those of the header.
    fStmtFirstTok = aIndex;
    fStmtFirstName = IsName(TokenAt(aIndex)) ? aIndex : -1;
}

void TPythonParser::GenerateNameSpace(const QString& aPythonSource, const QString& aFileName)
{
    {
        // The lexer can go at the end of this block, because the token list holds the text that
        // its views point into.
        TPythonLexer lexer;
        fTokens.reset(lexer.LexNoJunk(aPythonSource));
        fTokList = fTokens.get();
    }
    fFirstTok = fTokList->fFirst;
    // The first block may be only partly filled, and Step must not read past the tokens in it.
    // Tokens in later blocks go through At.
    fFirstTokCount =
        static_cast<int>(std::min(static_cast<unsigned>(fTokList->Count()), fTokList->fFirstSize));
    fResultNameSpace = new TModuleNameSpace(aFileName);
    fScopeMap = &fResultNameSpace->fScopeMap;
    fScopeMap->Reserve(fTokList->Count() > 0 ? fTokList->At(fTokList->Count() - 1)->LineNo : 0);
    fCurrentNs = fResultNameSpace;
    fTokIndex = 0;
    fTok = nullptr;
    try {
        // The list has at least its end token, so index 0 exists even for an empty source. The
        // current scope and index are set up before the try, so that a failure in any Step finds
        // them valid.
        fResultNameSpace->SetDocStringUtf8(DocStringAt(0));
        Step();
        while (fTok->Kind != tokEOF) {
            // A handler starts with fTok on the token that called it, moves on with Step and
            // leaves fTok on the last token it has taken. The Step at the end of the loop goes
            // past that one, so the handler must not run ahead of it.
            switch (fTok->Kind) {
            case tokKeyword:
                if (SameText(fTok->ValStr, u"class"))
                    ClassStatement();
                else if (SameText(fTok->ValStr, u"def"))
                    FunctionStatement();
                else if (SameText(fTok->ValStr, u"import"))
                    ImportStatement();
                else if (SameText(fTok->ValStr, u"from"))
                    FromImportStatement();
                break;
            case tokSymbol:
                if (SameText(fTok->ValStr, u"="))
                    Assignment();
                else if (SameText(fTok->ValStr, u":"))
                    Annotation();
                break;
            case tokNewIndent:
                IndentationChange();
                break;
            default:
                break;
            }
            // A handler may stop on the last token; the loop never reads past it.
            if (fTok->Kind == tokEOF)
                break;
            Step();
        }
    } catch (const Exception& e) {
        TParseError* error = fResultNameSpace->ErrorList().Add();
        // A syntax error names its own place; any other at the token reached.
        const PToken at = fErrorTok ? fErrorTok : fTok;
        if (at) {
            error->Message =
                e.Message() +
                QStringLiteral("\r\nLine: %1  Offset: %2\r\n").arg(at->LineNo).arg(at->OffSet);
        } else {
            error->Message =
                e.Message() + QStringLiteral("\r\n\r\nHARD CRASH Couldn't even get token info!");
        }
    }
    // The tokens and the text they view are the bulk of a parse: only the scopes' places stay.
    // Tokens after a failure have no scope.
    for (int i = fTokIndex; i < fTokList->Count(); ++i)
        fScopeMap->Add(*fTokList->At(i), nullptr);
    fScopeMap->Finish();
    fScopeMap = nullptr;
    fTok = nullptr;
    fErrorTok = nullptr;
    fFirstTok = nullptr;
    fFirstTokCount = 0;
    fTokList = nullptr;
    fNameTexts = QHash<QStringView, QString>();
    if (!fKeepTokens)
        fTokens.reset();
}

// The same few names ("self", "i", "name") come back all over a module: one string each, shared.
QString TPythonParser::NameText(QStringView aText)
{
    auto it = fNameTexts.constFind(aText);
    if (it == fNameTexts.constEnd()) {
        // The stored value shares the buffer of this string, so the key, a view of the same
        // buffer, stays valid as long as its entry.
        QString text = aText.toString();
        // Keyed by the string itself, so that the key never views the tokens' text.
        it = fNameTexts.insert(QStringView(text), text);
        return text;
    }
    return *it;
}

// The string at an index, looking through one string prefix written right before it; as UTF-8,
// as scopes keep it.
QByteArray TPythonParser::DocStringAt(int aIndex) const
{
    const PToken t = TokenAt(aIndex);
    if (t->Kind == tokString)
        return CompactUtf8(t->ValStr);
    if (t->Kind == tokIdentifier && IsStringPrefix(t->ValStr) && aIndex + 1 < fTokList->Count()) {
        const PToken s = fTokList->At(aIndex + 1);
        // A prefix must touch its string: with r at column 5 the string must be at column 6 of the
        // same line. The result includes the quotes but not the prefix.
        if (s->Kind == tokString && s->LineNo == t->LineNo &&
            s->OffSet == t->OffSet + t->ValStr.size())
            return CompactUtf8(s->ValStr);
    }
    return QByteArray();
}

// Steps to the next token of a def or class header: a backslash before a line end joins the next
// line to the header, so the pair is stepped over as Python's tokenizer does.
void TPythonParser::StepInHeader()
{
    Step();
    while (IsSymbol(fTok, u"\\") && Peek()->Kind == tokReturn) {
        // The first Step takes the line end and the second the token after it. The lexer makes no
        // tokNewIndent on a joined line, so that token is the next one of the header.
        Step();
        Step();
    }
}

// A header's line has ended: the body starts only on a line indented deeper than the header.
void TPythonParser::BeginBody(TPythonNameSpace* aScope, int aHeaderWidth)
{
    // Looks ahead by index and steps over nothing: the tokens passed here are still read by the
    // main loop, which gives them their scope.
    int i = fTokIndex;
    const int count = fTokList->Count();
    while (i < count && fTokList->At(i)->Kind == tokReturn)
        ++i;
    // With a header at width 4, a next line at 8 opens the body. At 4 or less, or with no
    // tokNewIndent because the width did not change, the scope stays empty and the parent is
    // current again.
    if (i < count && fTokList->At(i)->Kind == tokNewIndent &&
        fTokList->At(i)->ValInt > aHeaderWidth) {
        // The first token of the body can be a doc string, with more line ends and indentation
        // tokens before it.
        int j = i + 1;
        while (j < count &&
               (fTokList->At(j)->Kind == tokReturn || fTokList->At(j)->Kind == tokNewIndent))
            ++j;
        if (j < count)
            aScope->SetDocStringUtf8(DocStringAt(j));
        fCurrentNs = aScope;
    } else {
        fCurrentNs = aScope->Parent;
    }
}

// The body follows the header on its own line: the scope ends with that line.
void TPythonParser::SameLineBody(TPythonNameSpace* aScope)
{
    // The text ends after the colon: the scope stays in the outline without a body.
    if (fTok->Kind == tokEOF) {
        fCurrentNs = aScope->Parent;
        return;
    }
    aScope->SetDocStringUtf8(DocStringAt(fTokIndex - 1));
    fCurrentNs = aScope;
    // The outermost body opened on the line is the one remembered. A second header further along
    // must not replace it, or the line end would close only the inner scope.
    if (!fCloseAtLineEnd)
        fCloseAtLineEnd = aScope;
    // fTok is the first token of the body. In "def f(): x = 1" the statement now starts at x, so
    // that Assignment finds it as the target and files it under f.
    StartStatementAt(fTokIndex - 1);
}

// Python itself refuses more than 100 levels of indentation; deeper scopes are not outlined, so
// that no input can nest the outline deep enough to exhaust the stack of a recursive walk.
bool TPythonParser::TooDeep() const
{
    int depth = 0;
    for (const TPythonNameSpace* scope = fCurrentNs; scope; scope = scope->Parent) {
        if (++depth > kMaxNesting)
            return true;
    }
    return false;
}

void TPythonParser::ClassStatement()
{
    // Read before stepping on, because fLineIndent follows the tokens. BeginBody compares the
    // first body line with it.
    const int headerWidth = fLineIndent;
    StepInHeader();
    // No scope is made here, so what the body declares goes to the scope around it.
    if (!IsWord(fTok) || TooDeep())
        return;
    auto* scope =
        new TClassNameSpace(fCurrentNs, NameText(fTok->ValStr), fTok->LineNo, fTok->OffSet);
    // Set already here, so that the rest of the header belongs to the class. In FunctionStatement
    // the header up to the colon stays with the enclosing scope.
    fCurrentNs = scope;
    StepInHeader();
    QString decl;
    if (IsSymbol(fTok, u"(")) {
        // The opener has the depth it opens, so the loop ends on the matching closer, the first
        // token with a smaller depth. first is the token behind the opener.
        const quint16 depth = fTok->nBrackets;
        const int first = fTokIndex;
        while (fTok->nBrackets >= depth && !AtEnd()) {
            // A keyword argument such as metaclass=M is no base.
            if (fTok->Kind == tokIdentifier && fTok->nBrackets == 1 &&
                (IsSymbol(Previous(), u",") || IsSymbol(Previous(), u"(")) &&
                !IsSymbol(Peek(), u"="))
                scope->Bases().append(fTok->ValStr.toString());
            Step();
        }
        // The range includes the closing bracket, but BracketedText drops it because its depth is
        // 0: "(B, C)" gives "B,C", without the blank, which is no token.
        decl = BracketedText(*fTokList, first, fTokIndex - 1);
        StepInHeader();
    }
    scope->DeclLine = decl;
    if (IsSymbol(fTok, u":")) {
        StepInHeader();
        if (fTok->Kind == tokReturn)
            BeginBody(scope, headerWidth);
        else
            SameLineBody(scope);
    } else if (fTok->Kind == tokReturn) {
        // Still being typed: keep the class only for a body indented under it.
        BeginBody(scope, headerWidth);
    }
}

void TPythonParser::FunctionStatement()
{
    const int headerWidth = fLineIndent;
    StepInHeader();
    if (!IsWord(fTok) || TooDeep())
        return;
    // Kept because the parameters decide by it: only a function directly in a class can have an
    // instance name.
    TPythonNameSpace* enclosing = fCurrentNs;
    auto* scope =
        new TMethodNameSpace(enclosing, NameText(fTok->ValStr), fTok->LineNo, fTok->OffSet);
    StepInHeader();
    // Without its parameters the header reads on to the end of the text: Python says why.
    if (!IsSymbol(fTok, u"(")) {
        // The exception ends the walk of the whole module. Scopes found before it stay, the
        // function itself included, and the tokens behind it are entered in the map without a
        // scope.
        fErrorTok = fTok;
        throw EPythonAnalyzer(QStringLiteral("expected '('"));
    }
    const quint16 depth = fTok->nBrackets;
    const int first = fTokIndex;
    while (fTok->nBrackets >= depth && !AtEnd()) {
        // In def f(self, a=(b, c), *args, **kw) this takes self, a, args and kw. b and c lie at
        // depth 2, and a default or an annotation follows "=" or ":". For kw the token before is
        // the second "*", as the lexer gives each star alone.
        if (IsName(fTok) && fTok->nBrackets == 1) {
            const PToken before = Previous();
            if (IsSymbol(before, u",") || IsSymbol(before, u"(") || IsSymbol(before, u"*")) {
                scope->AddNameEntry(NameText(fTok->ValStr), fTok->LineNo, fTok->OffSet,
                                    etnMethodParam);
                // One entry means that the parameter just added is the first. A function outside a
                // class has no instance name, even if its first parameter is called self.
                if (enclosing->Kind == etsClass && scope->Names().Count() == 1)
                    scope->SetHasInstanceIdentifier();
            }
        }
        Step();
    }
    scope->DeclLine = BracketedText(*fTokList, first, fTokIndex - 1);
    StepInHeader();
    if (IsSymbol(fTok, u"-") && IsSymbol(Peek(), u">")) {
        // A return annotation runs up to the colon outside brackets.
        while (!(IsSymbol(fTok, u":") && fTok->nBrackets == 0)) {
            if (IsStatementEnd(fTok) && fTok->nBrackets == 0)
                break;
            if (AtEnd())
                break;
            StepInHeader();
        }
    }
    // Without a colon the function stays in the outline, with its parameters but no body, and the
    // enclosing scope goes on.
    if (!IsSymbol(fTok, u":"))
        return;
    // Set before the next Step, so that the first token behind the colon is already entered under
    // the function.
    fCurrentNs = scope;
    StepInHeader();
    if (fTok->Kind == tokReturn)
        BeginBody(scope, headerWidth);
    else
        SameLineBody(scope);
}

void TPythonParser::IndentationChange()
{
    const int width = fTok->ValInt;
    TPythonNameSpace* scope = fCurrentNs;
    // -1 means that no line of this scope has been seen yet. The first one fixes the width its
    // other lines are measured against.
    if (scope->Indent() == -1)
        scope->SetIndent(width);
    if (width >= scope->Indent())
        return;
    // A dedent closes every scope indented deeper than the new line.
    while (scope->Parent && scope->Indent() > width)
        scope = scope->Parent;
    fCurrentNs = scope;
}

void TPythonParser::RecordDeclaration(TPythonNameSpace* aScope, int aIndex, const QString& aTarget,
                                      quint16 aDepth)
{
    // Find the last token first, so that the text is built in one allocation.
    const int count = fTokList->Count();
    // On entry fTok is the "=", so the value starts at fTokIndex. last starts one before it and
    // stays there when nothing follows, which gives an empty text.
    int last = fTokIndex - 1;
    if (SameText(aTarget, u"__all__")) {
        // The whole bracketed list, or a single token.
        while (last + 1 < count && fTokList->At(last + 1)->Kind != tokEOF) {
            ++last;
            // In ["a", "b"] the tokens lie at depth 1 until the closing bracket returns to aDepth,
            // so the list is taken across line ends. A value without brackets is at aDepth already
            // and ends with its first token.
            if (fTokList->At(last)->nBrackets == aDepth)
                break;
        }
    } else {
        // For other names the first line end stops the text, even inside brackets: of a list
        // broken after "x = [1," only "[1," is kept. The stopping token is not taken, so the main
        // loop still sees it.
        while (last + 1 < count) {
            const PToken next = fTokList->At(last + 1);
            if (next->Kind == tokReturn || next->Kind == tokEOF ||
                (next->nBrackets == 0 && IsSymbol(next, u";")))
                break;
            ++last;
        }
    }
    // The sum must cover exactly the tokens copied below, because CopyChars does not check the
    // space left.
    qsizetype length = 0;
    for (int i = fTokIndex; i <= last; ++i)
        length += fTokList->At(i)->ValStr.size();
    // Copied straight into place: appending checks and grows the string each time.
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // The value is read with Step so that its tokens get their scope too. The main loop does not
    // see them any more: in "a = b = 1" the text of a is "b=1", and the second "=" calls no
    // handler.
    while (fTokIndex <= last) {
        const QStringView part = Step()->ValStr;
        out = CopyChars(out, part);
    }
    aScope->Names().SetDeclText(aIndex, std::move(text));
}

void TPythonParser::Assignment()
{
    // The index of the "=" itself. Target and attribute are found by their distance from it.
    const int eq = fTokIndex - 1;
    const quint16 depth = fTok->nBrackets;
    // Inside brackets an "=" is a keyword argument or a default, never an assignment.
    if (depth != 0)
        return;
    const int i = fStmtFirstName;
    // No name stands before the "=", so there is nothing to declare. Past this test i + 1 is at
    // most eq, which makes the token after the name valid to read.
    if (i < 0 || i >= eq)
        return;
    const PToken target = fTokList->At(i);
    const PToken after = fTokList->At(i + 1);
    // x: T = v counts only when x starts the statement (not if x: y = 1).
    const bool annotated = i == fStmtFirstTok && IsSymbol(after, u":") && after->nBrackets == 0;
    if (i + 1 == eq || annotated) {
        const QString name = NameText(target->ValStr);
        // Assigning the same name again returns the entry that exists, and its text is then
        // replaced as well.
        const int entry = fCurrentNs->AddNameEntry(name, target->LineNo, target->OffSet,
                                                   fCurrentNs->Kind == etsClass ? etnClassAttribute
                                                                                : etnVariable);
        RecordDeclaration(fCurrentNs, entry, name, depth);
        return;
    }
    // In self.x = 1 the tokens are self, ".", x and "=", so "=" is three behind the first. With an
    // annotation, self.x: T = 1, a colon stands in that place and "=" comes later.
    if (i == fStmtFirstTok && i + 3 <= eq && IsClassMethod(fCurrentNs) && IsSymbol(after, u".") &&
        IsWord(fTokList->At(i + 2))) {
        const PToken colon = fTokList->At(i + 3);
        const bool direct = i + 3 == eq;
        const bool annotatedAttr = IsSymbol(colon, u":") && colon->nBrackets == 0;
        auto* method = static_cast<TMethodNameSpace*>(fCurrentNs);
        if ((direct || annotatedAttr) && IsInstanceName(method, target->ValStr)) {
            const PToken attr = fTokList->At(i + 2);
            const QString name = NameText(attr->ValStr);
            // The entry goes into the class, so an attribute set in several methods is one entry,
            // at the place of the last assignment read.
            const int entry =
                method->Parent->AddNameEntry(name, attr->LineNo, attr->OffSet, etnInstanceAttr);
            RecordDeclaration(method->Parent, entry, name, depth);
        }
    }
}

// x: T and self.x: T declare a name without a value.
void TPythonParser::Annotation()
{
    if (fTok->nBrackets != 0)
        return;
    const int colon = fTokIndex - 1;
    const int first = fStmtFirstTok;
    if (first < 0)
        return;
    const PToken target = fTokList->At(first);
    // Exactly one token, a name, may stand before the colon. "else:" and "try:" fail because these
    // are keywords, and "if x:" because it has two tokens. For x: T = v the entry is made here,
    // and Assignment finds it again and adds the text.
    if (first == colon - 1 && IsName(target)) {
        fCurrentNs->AddNameEntry(NameText(target->ValStr), target->LineNo, target->OffSet,
                                 fCurrentNs->Kind == etsClass ? etnClassAttribute : etnVariable);
        return;
    }
    // The same form as in Assignment, counted back from the colon: self, "." and the attribute. No
    // declaration text is recorded, because there is no value.
    if (first == colon - 3 && IsName(target) && IsClassMethod(fCurrentNs) &&
        IsSymbol(fTokList->At(first + 1), u".") && IsWord(fTokList->At(first + 2))) {
        auto* method = static_cast<TMethodNameSpace*>(fCurrentNs);
        if (IsInstanceName(method, target->ValStr)) {
            const PToken attr = fTokList->At(first + 2);
            method->Parent->AddNameEntry(NameText(attr->ValStr), attr->LineNo, attr->OffSet,
                                         etnInstanceAttr);
        }
    }
}

// Reads a.b.c; stops on the first token that does not continue it. Empty when no name starts.
QString TPythonParser::ReadDottedName(int& aLastIndex)
{
    // On entry fTok is the token before the name: the keyword, a comma or a point. For a.b the
    // index returned through aLastIndex is that of b; it is left alone when no name is found. A
    // name broken off after a point keeps that point.
    QString name;
    for (;;) {
        Step();
        if (!IsName(fTok))
            return name;
        name += fTok->ValStr;
        aLastIndex = fTokIndex - 1;
        Step();
        if (IsStatementEnd(fTok) || !IsSymbol(fTok, u"."))
            return name;
        name += u'.';
    }
}

void TPythonParser::ImportStatement()
{
    while (!AtEnd()) {
        int last = -1;
        const QString module = ReadDottedName(last);
        if (module.isEmpty())
            return;
        if (IsStatementEnd(fTok) || IsSymbol(fTok, u",")) {
            // The import is placed at the last part of its name: for import os.path that is path.
            const PToken f = fTokList->At(last);
            fCurrentNs->AddImport(module, QString(), module, QString(), f->LineNo, f->OffSet);
        } else if (fTok->Kind == tokIdentifier && SameText(fTok->ValStr, u"as")) {
            Step();
            if (!IsName(fTok))
                return;
            // The alias is what the scope sees, so it becomes the entry's name: import numpy as np
            // is listed as np, with numpy as ImportPart and the place of np.
            const QString alias = fTok->ValStr.toString();
            fCurrentNs->AddImport(alias, QString(), module, alias, fTok->LineNo, fTok->OffSet);
            Step();
        } else {
            return;
        }
        // A comma leads to the next module, and ReadDottedName steps over it at the start of the
        // next round.
        if (!IsSymbol(fTok, u","))
            return;
    }
}

void TPythonParser::FromImportStatement()
{
    // Relative imports start with dots ("..." comes as ".." and ".").
    QString module;
    // Peek is used so that fTok stays before the name, where ReadDottedName expects it. For from .
    // import x the module is "." alone: ReadDottedName stops on the keyword import and adds
    // nothing.
    while (IsSymbol(Peek(), u".") || IsSymbol(Peek(), u"..")) {
        Step();
        module += fTok->ValStr;
    }
    int last = -1;
    module += ReadDottedName(last);
    if (module.isEmpty() || !(fTok->Kind == tokKeyword && SameText(fTok->ValStr, u"import")))
        return;
    Step();
    if (IsSymbol(fTok, u"*")) {
        // The star is kept as a name of its own: from pkg import * gives an entry "pkg.*" with
        // ImportPart "*".
        fCurrentNs->AddImport(JoinModule(module, QStringLiteral("*")), module, QStringLiteral("*"),
                              QString(), fTok->LineNo, fTok->OffSet);
        return;
    }
    const bool bracketed = IsSymbol(fTok, u"(");
    if (bracketed)
        Step();
    while (!AtEnd()) {
        if (bracketed) {
            // Inside the brackets the names may be spread over lines. The line ends between them
            // carry a depth above 0, which tells them from the end of the statement.
            while (fTok->Kind == tokReturn && fTok->nBrackets > 0)
                Step();
        }
        // This also ends a list with a comma after its last name: the token then is the closing
        // bracket.
        if (!IsName(fTok))
            return;
        // Kept because fTok moves on to see what follows. The pointer stays good, as tokens do not
        // move in their blocks.
        const PToken name = fTok;
        Step();
        if (fTok->Kind == tokIdentifier && SameText(fTok->ValStr, u"as")) {
            Step();
            if (!IsName(fTok))
                return;
            const QString alias = fTok->ValStr.toString();
            const QString imported = name->ValStr.toString();
            // Unlike in ImportStatement, the entry is named after module and name, and the alias
            // is only in AsPart: from a import b as c gives "a.b", at the place of c.
            fCurrentNs->AddImport(JoinModule(module, imported), module, imported, alias,
                                  fTok->LineNo, fTok->OffSet);
            Step();
        } else if (IsSymbol(fTok, u",") || IsStatementEnd(fTok) ||
                   (bracketed && (IsSymbol(fTok, u")") || fTok->Kind == tokReturn))) {
            // Without an alias the place is that of the name itself, since fTok already stands on
            // the token behind it.
            const QString imported = name->ValStr.toString();
            fCurrentNs->AddImport(JoinModule(module, imported), module, imported, QString(),
                                  name->LineNo, name->OffSet);
        } else {
            return;
        }
        if (!IsSymbol(fTok, u","))
            return;
        Step();
    }
}
