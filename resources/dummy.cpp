// Anchor for the resource library; the pictures are its content.
