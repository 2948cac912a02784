#pragma once

#include <QIcon>

namespace hm {

class TComputer;

// What decides a computers-tree node's image.
struct TComputerNodeState
{
    bool Root = false;        // the "all computers" node
    bool HasComputer = false; // the node's computer is still in the registry
    bool ReadFailed = false;  // reading the computer's state failed
    bool Active = false;      // monitored
    bool Online = false;
    bool Authorized = false;
    bool Suspended = false;
    bool Local = false; // recognised as this machine
};

// The images of the tree, by index.
enum TComputerImage : int
{
    ciNone = -1,
    ciOnline = 0,
    ciSuspended = 1,
    ciOffline = 2,
    ciUnauthorized = 3,
    ciNotMonitored = 4,
    ciLocal = 5,
};

TComputerImage ComputerImage(const TComputerNodeState& state);

// The state of a computer's node; a null computer is a node whose computer is gone.
TComputerNodeState NodeStateOf(TComputer* computer);

// The picture of an image: a coloured round lamp, drawn so that it needs no image files.
QIcon ComputerIcon(TComputerImage image);

} // namespace hm
