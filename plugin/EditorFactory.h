#pragma once

#include "framework/Editor.h"

#include <memory>

class DeEsserProcessor;

/** The de-esser's editor: the knob grid, the bypass button and one gain-reduction meter per band. */
std::unique_ptr<tq::Editor> createDeEsserEditor (DeEsserProcessor&);
