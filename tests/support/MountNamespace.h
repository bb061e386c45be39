#pragma once

#include <QString>

// Why this process cannot have a mount namespace of its own, or empty when
// it can: a chroot or a container may refuse one even to root.
QString mountNamespaceRefused();
