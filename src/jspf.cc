/*
 * Copies a JSPF playlist field by field into an XSPF tree. texts_of reads fields that may hold one
 * string or a list, add_text those with a single value, and both leave out what is of another
 * kind. Failure is found before the document is touched, so a false return leaves it as it was.
 */
#include "jspf.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using json = nlohmann::json;

// The texts of `value`: one string, or the strings of a list.
std::vector<std::string> texts_of(const json& value) {
  std::vector<std::string> found;
  if (value.is_string()) found.push_back(value.get<std::string>());
  if (value.is_array())
    for (const json& item : value)
      if (item.is_string()) found.push_back(item.get<std::string>());
  return found;
}

// A missing key, a negative number or another kind of value adds no element; 180000.7 is written
// as 180000.
void add_text(pugi::xml_node parent, const char* name, const json& object, const char* key) {
  auto field = object.find(key);
  if (field == object.end()) return;
  if (field->is_string())
    parent.append_child(name).text().set(field->get<std::string>().c_str());
  // A count written as a number; a fraction of a millisecond is dropped.
  else if (field->is_number() && field->get<double>() >= 0 && std::isfinite(field->get<double>()))
    parent.append_child(name).text().set(std::to_string(static_cast<long long>(field->get<double>())).c_str());
}

}  // namespace

bool jspf_to_xspf(const std::string& bytes, pugi::xml_document& doc, std::string* why) {
  json parsed = json::parse(bytes, nullptr, false);
  if (parsed.is_discarded()) {
    *why = "it is no JSON";
    return false;
  }
  auto playlist = parsed.is_object() ? parsed.find("playlist") : parsed.end();
  if (playlist == parsed.end() || !playlist->is_object()) {
    *why = "it holds no \"playlist\" object";
    return false;
  }
  pugi::xml_node root = doc.append_child("playlist");
  root.append_attribute("version") = "1";
  root.append_attribute("xmlns") = "http://xspf.org/ns/0/";
  add_text(root, "title", *playlist, "title");
  add_text(root, "creator", *playlist, "creator");
  add_text(root, "annotation", *playlist, "annotation");
  // Added before the tracks are looked for, so a playlist without them succeeds with an empty
  // list.
  pugi::xml_node list = root.append_child("trackList");
  auto tracks = playlist->find("track");
  if (tracks == playlist->end() || !tracks->is_array()) return true;
  for (const json& track : *tracks) {
    // An entry that is no object is skipped and leaves no empty track, so later ones move up.
    if (!track.is_object()) continue;
    pugi::xml_node node = list.append_child("track");
    // A list gives one element for each string in it, in the list's order.
    if (auto found = track.find("location"); found != track.end())
      for (const std::string& location : texts_of(*found))
        node.append_child("location").text().set(location.c_str());
    if (auto found = track.find("identifier"); found != track.end())
      for (const std::string& id : texts_of(*found))
        node.append_child("identifier").text().set(id.c_str());
    for (const char* key : {"title", "creator", "album", "annotation", "image", "trackNum", "duration"})
      add_text(node, key, track, key);
  }
  return true;
}
