// Help for the operator: -? alone prints the general help, -? -option the
// topic of that option, from the help resource of the run's language.
#pragma once

#include <QString>

// Prints the topic for the option name that followed -? (empty: the general
// help), or Msg::UnknownOption when no option has that name (letter case
// counts).
void showHelpFor(const QString &word);

// Prints the lines between the two "###topic###" marker lines of the help
// resource.  A resource that cannot be read or a topic that is not there is
// reported with Msg::ResourceOpenError, Msg::ResourceReadError or
// Msg::ResourceSectionMissing.
void printHelpTopic(const QString &topic);
// The same from the help file at resource.
void printHelpTopicFrom(const QString &resource, const QString &topic);
