#include "xspf.h"

#include <cstring>

namespace {

const char xspf_namespace[] = "http://xspf.org/ns/0/";

// The namespace bound to `prefix` where `node` stands, or null.
const char* namespace_of(pugi::xml_node node, const std::string& prefix) {
  std::string attribute = "xmlns:" + prefix;
  for (; node.type() == pugi::node_element; node = node.parent()) {
    pugi::xml_attribute bound = node.attribute(attribute.c_str());
    if (bound) return bound.value();
  }
  return nullptr;
}

// XSPF's element `name`: written without a prefix, whatever default
// namespace it has (many files declare none, or a wrong one), or with a
// prefix bound to the XSPF namespace, as ElementTree writes it.
bool is_xspf(pugi::xml_node node, const char* name) {
  if (node.type() != pugi::node_element) return false;
  const char* full = node.name();
  const char* colon = strchr(full, ':');
  if (!colon) return strcmp(full, name) == 0;
  if (strcmp(colon + 1, name) != 0) return false;
  const char* bound = namespace_of(node, std::string(full, colon));
  return bound && strcmp(bound, xspf_namespace) == 0;
}

pugi::xml_node xspf_sibling(pugi::xml_node node, const char* name) {
  while (node && !is_xspf(node, name)) node = node.next_sibling();
  return node;
}

pugi::xml_node xspf_child(pugi::xml_node node, const char* name) {
  return xspf_sibling(node.first_child(), name);
}

pugi::xml_node xspf_next(pugi::xml_node node, const char* name) {
  return xspf_sibling(node.next_sibling(), name);
}

pugi::xml_node xspf_previous(pugi::xml_node node, const char* name) {
  for (node = node.previous_sibling(); node && !is_xspf(node, name);)
    node = node.previous_sibling();
  return node;
}

const char* text_of(pugi::xml_node track, const char* name) {
  pugi::xml_node node = xspf_child(track, name);
  return node ? node.child_value() : nullptr;
}

// The base URI inside `node`: its xml:base resolved against the base of
// its parent, or that base when it has none.
location_result base_inside(pugi::xml_node node, const location_result& outer) {
  pugi::xml_attribute base = node.attribute("xml:base");
  if (!base || !outer.ok) return outer;
  location_result inner = resolve_reference(outer.uri, base.value());
  if (!inner.ok) inner.why = "its xml:base cannot be resolved: " + inner.why;
  return inner;
}

// The picture named by the `image` child of `node`, resolved as a track's
// location is, under the base `outer` of `node`.
location_result image_of(pugi::xml_node node, const location_result& outer) {
  pugi::xml_node image = xspf_child(node, "image");
  if (!image) return {false, "", ""};
  location_result where = base_inside(image, outer);
  return where.ok ? resolve_location(where.uri, image.child_value()) : where;
}

}  // namespace

xspf_list xspf_open(const pugi::xml_document& doc, const std::string& document_uri) {
  xspf_list list;
  list.playlist = xspf_child(doc, "playlist");
  // xml:base on any element down to the location replaces the document's
  // own base.
  list.base = base_inside(list.playlist, {true, document_uri, ""});
  list.image = image_of(list.playlist, list.base);
  list.list = xspf_child(list.playlist, "trackList");
  list.base = base_inside(list.list, list.base);
  return list;
}

xspf_place xspf_first(const xspf_list& list) { return {xspf_child(list.list, "track"), 1}; }

xspf_place xspf_after(const xspf_place& place) {
  return {xspf_next(place.track, "track"), place.number + 1};
}

xspf_place xspf_before(const xspf_place& place) {
  return {xspf_previous(place.track, "track"), place.number - 1};
}

list_track xspf_read(const xspf_list& list, const xspf_place& place) {
  list_track track;
  pugi::xml_node node = place.track;
  track.fields.number = place.number;
  track.fields.title = text_of(node, "title");
  track.fields.creator = text_of(node, "creator");
  track.fields.album = text_of(node, "album");
  track.fields.annotation = text_of(node, "annotation");
  track.fields.track_number = list_count(text_of(node, "trackNum"));
  track.fields.duration_hint = list_count(text_of(node, "duration"));
  location_result inside = base_inside(node, list.base);
  pugi::xml_node location = xspf_child(node, "location");
  // A track with no location still reaches the player, which says so.
  track.fields.location = location.child_value();
  do {
    location_result where = base_inside(location, inside);
    const char* text = location.child_value();
    track.locations.push_back({text, where.ok ? resolve_location(where.uri, text) : where});
    location = xspf_next(location, "location");
  } while (location && track.locations.size() < most_locations);
  track.image = image_of(node, inside);
  if (!track.image.ok) track.image = list.image;
  for (pugi::xml_node id = xspf_child(node, "identifier");
       id && track.identifiers.size() < most_locations; id = xspf_next(id, "identifier"))
    track.identifiers.push_back(id.child_value());
  return track;
}
