-- The drop-down list of querygrid's preset lookup statement.
CREATE TABLE products (product CHAR(50));
INSERT INTO products VALUES ('Ink'), ('Pad'), ('Pen'), ('Pencil'), ('Ruler'), ('Eraser'), ('Crème brûlée');
