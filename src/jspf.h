// JSPF, the JSON form of XSPF that ListenBrainz exports: read into an XSPF
// document of the same playlist, which is then walked as any XSPF is.
#pragma once

#include <pugixml.hpp>

#include <string>

// Builds in `doc` the XSPF playlist that the JSPF `bytes` hold: its title
// and creator, and each track's locations, identifiers, title, creator,
// album, annotation, image, trackNum and duration. False, with `why`, when
// the bytes are no JSON or hold no "playlist" object.
bool jspf_to_xspf(const std::string& bytes, pugi::xml_document& doc, std::string* why);
