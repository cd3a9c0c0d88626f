#pragma once
// The process's embedded interpreter, started as the IDE starts it, with its output captured.
#include "Services/Scripting/delPython.h"
#include "Services/Scripting/dpObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = PythonEngine();
        engine->LoadDll(QStringLiteral(VELMOR_BUILD_ROOT "/internal_python/"));
        engine->CreateModule("velmorlib_core");
        engine->Exec(QStringLiteral("import velmorlib_core"));
        engine->RedirectOutput();
        engine->OnOutput = [this](const QString& aData) { Output += aData; };
        engine->LongRunDelayMs = 2000;
        Output.clear();
    }

    void TearDown() override { engine->OnOutput = nullptr; }

    // Runs statements and answers what they printed (errors included).
    QString Run(const QString& aCode)
    {
        Output.clear();
        engine->Exec(aCode);
        return Output;
    }

    // The value of an expression as text; a failed evaluation answers "<error>" and keeps the
    // printed error in Output.
    QString Value(const QString& aExpression)
    {
        Output.clear();
        const TPyRef result = engine->Eval(aExpression);
        return result ? engine->ObjectToText(result.Get()) : QStringLiteral("<error>");
    }

    TPythonEngine* engine = nullptr;
    QString Output;
};
