-- The drop-down list of productgrid's and productgrid-lite's Product column.
CREATE TABLE products (product CHAR(50));
INSERT INTO products VALUES ('Ink'), ('Pad'), ('Pen'), ('Pencil'), ('Ruler'), ('Eraser'), ('Crème brûlée');
