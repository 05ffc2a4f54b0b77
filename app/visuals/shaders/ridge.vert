// The terrain's rows: twelve vertices a stretch between two points of a row, its curtain and
// its line, drawn row by row from the back so that every curtain hides the rows behind it.
// Every vertex carries both ends' pixels and colours unchanged across its triangle.
flat out vec2 fromPixel;
flat out vec2 toPixel;
flat out vec3 fromColour;
flat out vec3 toColour;

void main() {
    RidgeCorner corner = ridgeCorner(gl_InstanceID, gl_VertexID);
    gl_Position = corner.position;
    fromPixel = corner.fromPixel;
    toPixel = corner.toPixel;
    fromColour = corner.fromColour;
    toColour = corner.toColour;
}
