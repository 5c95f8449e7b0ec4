#pragma once

// What an LV2 host's saved state (Turtle text, as lilv writes it) says about a plug-in: which
// plug-in it applies to and the string properties a plug-in stored. Read with a reader of the
// Turtle grammar's structure (statements, predicate and object lists, nested blank nodes and
// collections, prefixes) written for text from anywhere: it never recurses, nests at most 64
// levels and stops at the first thing Turtle does not allow. (The serd that JUCE's LV2 host
// bundles reads a byte before a node's text on inputs as plain as the object ":x".)

#include <juce_core/juce_core.h>

#include <string_view>

namespace kolvar::tools
{
struct Lv2StateTurtle
{
    juce::StringArray appliesTo;              // every object of lv2:appliesTo; an empty text for one that is no IRI
    juce::StringPairArray strings { false };  // property IRI (letter case counts) -> literal, for the properties asked for
    juce::StringArray repeated;               // properties asked for that occur more than once
};

// Reads `text` (UTF-8, checked by the caller) and collects lv2:appliesTo and the literals of the
// properties in `wanted`. The prefixes lilv writes without declaring them (atom, lv2, pset, rdf,
// rdfs, state, xsd) are known. False, with `problem` set, when the text is no Turtle.
bool readLv2StateTurtle (std::string_view text, const juce::StringArray& wanted, Lv2StateTurtle& state, juce::String& problem);
} // namespace kolvar::tools
