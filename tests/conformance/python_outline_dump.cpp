// Prints the classes and functions of Python sources as Velmor outlines them, one line each:
// "<kind> <line> <dotted path>". Sources come on standard input as records of a path line, a
// byte-count line and that many bytes of UTF-8 text, so that the caller decides the decoding.
#include "CodeCompletion/PythonParser.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void PrintScopes(const TPythonNameSpace* scope, const QString& prefix, std::string& out)
{
    const TNameSpaceList& subs = scope->SubNamespaces();
    for (int i = 0; i < subs.Count(); ++i) {
        const TPythonNameSpace* sub = subs[i];
        const QString path = prefix.isEmpty() ? sub->Name : prefix + u'.' + sub->Name;
        out += sub->Kind == etsClass ? "class " : "def ";
        out += std::to_string(sub->LineNo);
        out += ' ';
        out += path.toStdString();
        out += '\n';
        PrintScopes(sub, path, out);
    }
}

bool ReadLine(std::string& line)
{
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line += static_cast<char>(c);
    return c != EOF || !line.empty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    std::string size;
    std::string out;
    while (ReadLine(path) && ReadLine(size)) {
        const size_t count = std::stoul(size);
        std::string bytes(count, '\0');
        if (std::fread(bytes.data(), 1, count, stdin) != count)
            return 2;
        TPythonParser parser;
        parser.GenerateNameSpace(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(count)),
                                 QString::fromStdString(path));
        std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
        out = "== " + path + '\n';
        for (int i = 0; i < module->ErrorList().Count(); ++i)
            out += "error " + module->ErrorList()[i]->Message.simplified().toStdString() + '\n';
        PrintScopes(module.get(), QString(), out);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}
