/*
 * Passes the page host to the base model and adds nothing.
 */
#include "Editor/BufferPageEx.h"

TBufferPageEx::TBufferPageEx(TPageMasterModel* aMaster) : TBasePageModel(aMaster) {}
