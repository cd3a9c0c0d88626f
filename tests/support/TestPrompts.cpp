/*
 * Reports prompt failures, and answers still queued at destruction, as non-fatal GoogleTest
 * failures.
 */
#include "TestPrompts.h"

#include <gtest/gtest.h>

TTestPrompts::TTestPrompts() : fGuard(*this)
{
    OnFailure = [](const QString& failure) { ADD_FAILURE() << "Prompt: " << qPrintable(failure); };
}

TTestPrompts::~TTestPrompts()
{
    if (PendingAnswers() > 0)
        ADD_FAILURE() << PendingAnswers() << " scripted prompt answer(s) were never asked for";
}
